#pragma once

#include "providers/MultimodalConfig.h"

#include <QStringList>

namespace talvenor::testing {

// A provider configuration whose speech role is DashScope with `selectedModel` (and optionally
// a typed model id) on `route`.
inline MultimodalConfig dashScopeSpeech(const QString &selectedModel, TranscriptionRoute route = TranscriptionRoute::customProvider,
                                        const QString &customModel = {})
{
    MultimodalConfig config = MultimodalConfig::storeDefault();
    config.transcriptionRoute = route;
    config.speechRecognition.provider = MultimodalProvider::dashscope;
    config.speechRecognition.selectedModelId = selectedModel;
    config.speechRecognition.customModelId = customModel;
    return config;
}

inline const QString kRealtimeModel = QStringLiteral("fun-asr-realtime-2026-02-28");
inline const QString kNativeFlashModel = QStringLiteral("qwen-audio-3.0-asr-flash");

// `count` distinct terms "t0", "t1", ….
inline QStringList numberedTerms(int count, const QString &prefix = QStringLiteral("t"))
{
    QStringList terms;
    for (int i = 0; i < count; ++i)
        terms.append(prefix + QString::number(i));
    return terms;
}

// One term of `length` scalars.
inline QString termOfLength(int length, QChar fill = QLatin1Char('a'))
{
    return QString(length, fill);
}

} // namespace talvenor::testing
