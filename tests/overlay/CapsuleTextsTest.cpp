/*
 * Compares the capsule's list of text keys with the overlay tables of both interface languages.
 * capsuleKeys() joins a fixed list with the keys for stages and rotating wait messages, and pairs
 * each key with its number of format arguments. The test then reads each language's JSON directly
 * and looks every key up in it. A text has to be present, carry just the placeholders its number
 * allows and differ from the other texts of its language.
 */
#include "overlay/TranscribingView.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

// Every text the capsule's views look up, with how many arguments its format takes.
std::vector<std::pair<QString, int>> capsuleKeys()
{
    // The number is also the highest placeholder allowed: 1 means the text has %1 and no %2, 2
    // means it has both.
    std::vector<std::pair<QString, int>> keys{
        {QStringLiteral("overlay.transcribing_duration_fmt"), 1},
        {QStringLiteral("overlay.cancel_transcription"), 0},
        {QStringLiteral("overlay.wait.accessibility_fmt"), 2},
        {QStringLiteral("overlay.click_edit"), 0},
        {QStringLiteral("overlay.transcription_failed"), 0},
        {QStringLiteral("overlay.retry_transcription"), 0},
        {QStringLiteral("overlay.pending_results"), 1},
        {QStringLiteral("overlay.queue_pending_count_fmt"), 1},
        {QStringLiteral("overlay.microphone_indicator_pending"), 0},
        {QStringLiteral("overlay.microphone_indicator_preferred_fmt"), 1},
        {QStringLiteral("overlay.microphone_indicator_fallback_fmt"), 1},
        {QStringLiteral("insertion.finishing"), 0},
    };
    // These keys come from the mapping the transcribing line itself offers, so a renamed stage key
    // is followed here without an edit.
    for (const QualityWaitStage stage : {QualityWaitStage::recognizing, QualityWaitStage::polishing,
                                         QualityWaitStage::processing, QualityWaitStage::inserting})
        keys.emplace_back(TranscribingLine::stageMessageKey(stage), 0);
    // The rotating messages are numbered from 0 to 7. The bound has to grow with the set, or a new
    // message goes unchecked.
    for (int index = 0; index < 8; ++index)
        keys.emplace_back(QStringLiteral("overlay.wait.rotation.%1").arg(index), 0);
    return keys;
}

TEST(CapsuleTexts, BothLanguagesHaveEveryTextWithItsArguments)
{
    for (const char *language : {"en", "zh-Hans"}) {
        QFile file(testing::sourceDir() + QStringLiteral("/resources/%1.lproj/overlay.json").arg(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        // Unreadable JSON gives an empty object here, so a broken file shows up as an empty text
        // for each key.
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        QSet<QString> texts;
        for (const auto &[key, arguments] : capsuleKeys()) {
            const QString text = table.value(key).toString();
            EXPECT_FALSE(text.isEmpty()) << language << " " << key.toStdString();
            texts.insert(text);
            // The format "%%1" keeps its first percent sign, so argument 2 turns it into "%2". For
            // a key with one argument, %1 must be found and %2 must not.
            for (int argument = 1; argument <= 2; ++argument)
                EXPECT_EQ(text.contains(QStringLiteral("%%1").arg(argument)), argument <= arguments)
                    << language << " " << key.toStdString() << " %" << argument;
        }
        // The set drops duplicates, so two keys with the same wording leave it smaller than the
        // key list.
        EXPECT_EQ(texts.size(), qsizetype(capsuleKeys().size())) << language << ": every text reads differently";
    }
}

} // namespace
} // namespace talvenor
