/*
 * Collects bytes in one buffer and hands out lines by moving a start index, so taking a line
 * leaves the buffer in place and append() later discards the used part. A second index remembers
 * how far the search got. Callers take lines until none is left and then append more.
 */
#include "transports/LineSplitter.h"

#include <algorithm>

namespace talvenor {

LineSplitter::LineSplitter(qsizetype maximumLineBytes)
    : m_maximumLineBytes(maximumLineBytes)
{
}

void LineSplitter::append(QByteArrayView bytes)
{
    // What was taken goes first. Appending happens only once no whole line is left, so this
    // moves at most one partial line.
    if (m_lineStart > 0) {
        m_buffer.remove(0, m_lineStart);
        // The search position moves with the data: with 5 of 8 bytes taken and all 8 scanned, it
        // becomes 3.
        m_scanned -= m_lineStart;
        m_lineStart = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> LineSplitter::takeLine(bool atEnd)
{
    if (m_isOverlong)
        return std::nullopt;
    if (m_skipLeadingLineFeed && m_lineStart < m_buffer.size()) {
        if (m_buffer.at(m_lineStart) == '\n') {
            ++m_lineStart;
            // Moves the search past the skipped line feed too, which would otherwise be found
            // again as the end of an empty line.
            m_scanned = std::max(m_scanned, m_lineStart);
        }
        m_skipLeadingLineFeed = false;
    }
    const char *data = m_buffer.constData();
    for (qsizetype i = m_scanned; i < m_buffer.size(); ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        // A line of exactly the maximum length still passes.
        if (i - m_lineStart > m_maximumLineBytes) {
            m_isOverlong = true;
            return std::nullopt;
        }
        QByteArray line = m_buffer.sliced(m_lineStart, i - m_lineStart);
        m_lineStart = i + 1;
        if (c == '\r') {
            if (i + 1 < m_buffer.size()) {
                if (data[i + 1] == '\n')
                    ++m_lineStart;
            } else {
                // Given "a\r" and then "\nb", the line "a" goes out at once and the later line
                // feed is dropped.
                m_skipLeadingLineFeed = true; // the line feed of this pair may still be on its way
            }
        }
        m_scanned = m_lineStart;
        return line;
    }
    m_scanned = m_buffer.size();
    if (pendingBytes() > m_maximumLineBytes) {
        m_isOverlong = true;
        return std::nullopt;
    }
    if (atEnd && pendingBytes() > 0) {
        QByteArray line = m_buffer.sliced(m_lineStart);
        m_lineStart = m_scanned = m_buffer.size();
        return line;
    }
    return std::nullopt;
}

QByteArray LineSplitter::takeRest()
{
    QByteArray rest = m_buffer.sliced(m_lineStart);
    clear();
    return rest;
}

void LineSplitter::clear()
{
    m_buffer.clear();
    m_lineStart = 0;
    m_scanned = 0;
}

} // namespace talvenor
