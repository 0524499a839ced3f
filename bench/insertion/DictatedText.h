#pragma once

#include <QString>

namespace talvenor::bench {

// 500 UTF-16 units of dictated text: Latin, Chinese, an emoji and new lines, as dictation mixes.
inline QString dictatedText()
{
    QString text;
    const QString piece = QString::fromUtf8("Dictated text 语音输入 ok 😀.\n");
    while (text.size() < 500)
        text += piece;
    text.truncate(500);
    if (text.back().isHighSurrogate())
        text.chop(1);
    return text;
}

} // namespace talvenor::bench
