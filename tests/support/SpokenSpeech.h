#pragma once

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace talvenor::testing {

// Whether espeak-ng and sox, which make the spoken test audio, are installed.
inline bool hasSpeechTools()
{
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty();
}

// `text` spoken by espeak-ng into `folder` as mono floats at `rate` Hz (sox resamples); empty
// when either tool failed. `name` keeps the files of different phrases apart.
inline std::vector<float> spokenSpeech(const QString &folder, const QString &name, const QString &text, int rate)
{
    const QString wav = folder + QLatin1Char('/') + name + QStringLiteral(".wav");
    const QString raw = folder + QLatin1Char('/') + name + QStringLiteral(".f32");
    if (QProcess::execute(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, text}) != 0 ||
        QProcess::execute(QStringLiteral("sox"), {wav, "-t", "raw", "-e", "floating-point", "-b", "32", "-r",
                                                  QString::number(rate), "-c", "1", "-L", raw}) != 0)
        return {};
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// The same without the synthesiser's own silence at either end, so a test's pauses are its own.
inline std::vector<float> trimmedSpokenSpeech(const QString &folder, const QString &name, const QString &text, int rate)
{
    std::vector<float> samples = spokenSpeech(folder, name, text, rate);
    const auto loud = [](float sample) { return std::fabs(sample) > 0.01f; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    return first < last ? std::vector<float>(first, last) : std::vector<float>{};
}

// Each phrase spoken at `rate` Hz without silence at either end; empty when any came out shorter
// than a second (the tools failed).
inline std::vector<std::vector<float>> spokenPhraseList(const QString &folder, const QStringList &phrases, int rate)
{
    std::vector<std::vector<float>> spoken;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        spoken.push_back(trimmedSpokenSpeech(folder, QStringLiteral("phrase%1").arg(i), phrases[i], rate));
        if (spoken.back().size() < std::size_t(rate))
            return {};
    }
    return spoken;
}

// The phrases one after another, `pauseSeconds` of silence between two.
inline std::vector<float> joinedWithPauses(const std::vector<std::vector<float>> &phrases, int rate, double pauseSeconds)
{
    std::vector<float> speech;
    for (std::size_t i = 0; i < phrases.size(); ++i) {
        if (i > 0)
            speech.insert(speech.end(), std::size_t(rate * pauseSeconds), 0.0f);
        speech.insert(speech.end(), phrases[i].begin(), phrases[i].end());
    }
    return speech;
}

// The phrases spoken one after another at `rate` Hz, `pauseSeconds` of silence between two;
// empty when any phrase came out shorter than a second (the tools failed).
inline std::vector<float> spokenPhrases(const QString &folder, const QStringList &phrases, int rate, double pauseSeconds)
{
    return joinedWithPauses(spokenPhraseList(folder, phrases, rate), rate, pauseSeconds);
}

// Everyday sentences of three to four seconds each, for takes of continuous speech.
inline const QStringList &everydaySentences()
{
    static const QStringList sentences = {
        QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank"),
        QStringLiteral("Please send the quarterly report to everyone in the office today"),
        QStringLiteral("We will meet again tomorrow morning to talk about the new plan"),
        QStringLiteral("Remember to water the plants and feed the cat before you leave"),
        QStringLiteral("The train to the city leaves at half past eight every weekday"),
    };
    return sentences;
}

} // namespace talvenor::testing
