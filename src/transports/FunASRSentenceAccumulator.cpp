/*
 * Keeps sentences in a map ordered by id, so the transcript comes out in id order whatever order
 * they arrived in, and joins them by looking at the characters on both sides of each seam.
 */
#include "transports/FunASRSentenceAccumulator.h"

namespace talvenor {

namespace {

char32_t firstUnicodeScalar(const QString &text)
{
    // The text must not be empty; the caller skips blank pieces first.
    if (text.size() >= 2 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

} // namespace

bool FunASRSentenceAccumulator::accept(const FunASRFinalSentence &sentence)
{
    // try_emplace leaves an existing entry untouched.
    return m_sentences.try_emplace(sentence.id, sentence.text).second;
}

QString FunASRSentenceAccumulator::transcript() const
{
    return joinTranscriptPieces(m_sentences);
}

std::optional<char32_t> lastUnicodeScalar(const QString &text)
{
    const qsizetype size = text.size();
    if (size == 0)
        return std::nullopt;
    if (size >= 2 && text.at(size - 1).isLowSurrogate() && text.at(size - 2).isHighSurrogate())
        return QChar::surrogateToUcs4(text.at(size - 2), text.at(size - 1));
    return text.at(size - 1).unicode();
}

QString joinTranscriptPieces(const std::map<qint64, QString> &sentences)
{
    QString result;
    for (const auto &[id, text] : sentences) {
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Empty before the first piece, which thus gets no space. "Hello" and "world" give "Hello
        // world", "Hello" and ", you" give "Hello, you", and "你好" and "world" stay joined.
        if (const std::optional<char32_t> last = lastUnicodeScalar(result)) {
            const char32_t first = firstUnicodeScalar(trimmed);
            if (*last < 128 && first < 128 && !QChar::isPunct(first))
                result.append(u' ');
        }
        result.append(trimmed);
    }
    return result;
}

} // namespace talvenor
