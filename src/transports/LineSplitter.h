#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

namespace talvenor {

// Cuts a byte stream into lines as its pieces arrive, whatever their size: a line ends at a
// carriage return, a line feed or both (a pair split between two pieces still counts once).
// Every byte is looked at once, and the buffer holds only what has not been taken yet. A line
// longer than `maximumLineBytes` is never handed on: from then on the splitter is overlong.
class LineSplitter {
public:
    explicit LineSplitter(qsizetype maximumLineBytes);

    void append(QByteArrayView bytes);
    // The next whole line; nothing when none is complete yet (or the splitter is overlong). At
    // the end of the stream (`atEnd`), the bytes after the last line end are the last line.
    std::optional<QByteArray> takeLine(bool atEnd);
    // Everything received and not yet taken, as it arrived.
    QByteArray takeRest();

    bool isOverlong() const { return m_isOverlong; }
    // Bytes received and not yet taken.
    qsizetype pendingBytes() const { return m_buffer.size() - m_lineStart; }
    void clear();

private:
    qsizetype m_maximumLineBytes;
    // The bytes not taken start at m_lineStart; m_scanned is where the search for the current
    // line's end resumes.
    QByteArray m_buffer;
    qsizetype m_lineStart = 0;
    qsizetype m_scanned = 0;
    bool m_skipLeadingLineFeed = false;
    bool m_isOverlong = false;
};

} // namespace talvenor
