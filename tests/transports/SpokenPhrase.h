#pragma once

#include "support/SpokenSpeech.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>

namespace talvenor::testing {

inline const QString kSpokenPhrase = QStringLiteral("Hello from the test microphone");

// The phrase spoken by espeak-ng into `folder`, converted by sox with the output options
// `soxOutput` into a file named `outputName`; that file's bytes.
inline std::optional<QByteArray> spokenPhrase(const QString &folder, const QStringList &soxOutput, const QString &outputName)
{
    const QString spoken = folder + QStringLiteral("/espeak.wav");
    const QString converted = folder + QLatin1Char('/') + outputName;
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, kSpokenPhrase}) != 0)
        return std::nullopt;
    if (QProcess::execute(QStringLiteral("sox"), QStringList{spoken} + soxOutput + QStringList{converted}) != 0)
        return std::nullopt;
    QFile file(converted);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace talvenor::testing
