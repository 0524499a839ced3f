#pragma once

#include <QString>

namespace talvenor::voiceCommandPrompts {

// The system prompt of the translate command, translating into `targetLanguageName` unless
// the utterance asks for another language.
QString translate(const QString &targetLanguageName);
// The system prompt of the explain command.
QString explain();

} // namespace talvenor::voiceCommandPrompts
