/*
 * Narrows the text from both ends past tabs and space separators; text made of nothing else comes
 * back empty.
 */
#include "providers/TextTrimming.h"

namespace talvenor::textTrimming {

namespace {

bool isSpaceButNotLineBreak(QChar c)
{
    // A line feed is a control character, not a Separator_Space, so it stops the trim.
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmedOfSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceButNotLineBreak(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceButNotLineBreak(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace talvenor::textTrimming
