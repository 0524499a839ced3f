#pragma once

#include "transports/FunASRProtocol.h"

#include <QString>

#include <map>
#include <optional>

namespace talvenor {

// The final sentences of one realtime recognition, one text per sentence id: the first final
// text of an id wins. Main thread.
class FunASRSentenceAccumulator {
public:
    // True when stored; false when the id was already there.
    bool accept(const FunASRFinalSentence &sentence);

    const std::map<qint64, QString> &sentences() const { return m_sentences; }
    QString transcript() const;

private:
    std::map<qint64, QString> m_sentences;
};

// The texts in id order, each trimmed, blanks left out, joined without a separator except one
// space between two ASCII neighbours when the second does not begin with punctuation (so
// Chinese runs stay together and Latin words stay apart).
QString joinTranscriptPieces(const std::map<qint64, QString> &sentences);

// The last Unicode scalar of `text` (not its last grapheme), or nothing for the empty text.
std::optional<char32_t> lastUnicodeScalar(const QString &text);

} // namespace talvenor
