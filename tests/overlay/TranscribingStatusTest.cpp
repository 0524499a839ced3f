/*
 * Checks the capsule's text while a transcription runs: first the string files themselves, then
 * the object that picks the line to show. That object begins with a duration, and later reports
 * may lay a stage or a message key over it, the message winning over the stage. Reports carry a
 * session id, and the first session to report keeps the line until the next begin.
 */
#include "OverlayTestSupport.h"
#include "overlay/TranscribingStatus.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvenor {
namespace {

using RealTables = testing::RealStringTables;

// Nineteen keys: 2 fixed, 4 stages, 8 rotation lines and 5 more. The stage keys come from the code
// under test, so a key renamed there but not in the files fails.
QStringList capsuleKeys()
{
    QStringList keys{QStringLiteral("overlay.transcribing_duration_fmt"), QStringLiteral("overlay.cancel_transcription")};
    for (const QualityWaitStage stage : {QualityWaitStage::recognizing, QualityWaitStage::polishing,
                                         QualityWaitStage::processing, QualityWaitStage::inserting})
        keys << TranscribingStatus::stageMessageKey(stage);
    for (int index = 0; index < 8; ++index)
        keys << QStringLiteral("overlay.wait.rotation.%1").arg(index);
    keys << QStringLiteral("overlay.click_edit") << QStringLiteral("overlay.transcription_failed")
         << QStringLiteral("overlay.retry_transcription") << QStringLiteral("overlay.pending_results")
         << QStringLiteral("insertion.finishing");
    return keys;
}

TEST(CapsuleTexts, BothLanguagesHaveEveryLineOfEveryLook)
{
    for (const char *language : {"en", "zh-Hans"}) {
        QFile file(testing::sourceDir() + QStringLiteral("/resources/%1.lproj/overlay.json").arg(language));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << language;
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        QSet<QString> texts;
        for (const QString &key : capsuleKeys()) {
            // A missing key, or a value that is not a string, becomes an empty string here, so the
            // next check catches both.
            const QString text = table.value(key).toString();
            EXPECT_FALSE(text.isEmpty()) << language << " " << key.toStdString();
            texts.insert(text);
        }
        // The set drops duplicates, so its size reaches 19 only when no two lines match.
        EXPECT_EQ(texts.size(), capsuleKeys().size()) << language << ": every line reads differently";
        for (const char *format : {"overlay.transcribing_duration_fmt", "overlay.pending_results"})
            EXPECT_TRUE(table.value(QLatin1String(format)).toString().contains("%1")) << language << " " << format;
    }
}

struct DurationCase {
    double seconds;
    const char *english;
};

TEST(TranscribingStatus, DurationLineTruncatesToWholeSecondsAndMinutes)
{
    // Must outlive the calls to text(): its destructor clears the shared language manager.
    const RealTables tables(AppLanguage::en);
    // Fractions are cut, not rounded: 59.9 stays at 59 s, and 125.7 becomes 125 s, or 2 min 5 s.
    // Negative, NaN and huge values leave the duration empty but keep the word before it.
    const DurationCase cases[] = {
        {0.4, "Transcribing 0 s"},        {59.9, "Transcribing 59 s"},
        {60.0, "Transcribing 1 min 0 s"}, {125.7, "Transcribing 2 min 5 s"},
        {-1.0, "Transcribing "},          {std::numeric_limits<double>::quiet_NaN(), "Transcribing "},
        {1e300, "Transcribing "},
    };
    for (const DurationCase &item : cases) {
        TranscribingStatus status;
        status.begin(item.seconds);
        EXPECT_EQ(status.text(), QString::fromUtf8(item.english)) << item.seconds;
    }
}

TEST(TranscribingStatus, MessageHidesTheStageAndTheStageHidesTheDuration)
{
    const RealTables tables(AppLanguage::zhHans);
    const QUuid session = QUuid::createUuid();
    TranscribingStatus status;
    status.begin(3.0);
    EXPECT_EQ(status.text(), QStringLiteral("正在转写 3 秒"));

    EXPECT_TRUE(status.updateQualityWait(session, QualityWaitStage::polishing, std::nullopt));
    EXPECT_EQ(status.text(), QStringLiteral("正在润色文字"));
    EXPECT_TRUE(status.updateQualityWait(session, QualityWaitStage::polishing, QStringLiteral("overlay.wait.rotation.5")));
    EXPECT_EQ(status.text(), QStringLiteral("马上就好"));
    // The return value says whether anything changed, so a repeat gives false.
    EXPECT_FALSE(status.updateQualityWait(session, QualityWaitStage::polishing, QStringLiteral("overlay.wait.rotation.5")))
        << "the same report changes nothing";
    // Two empty values lift the report, and the 3 seconds given to begin are still there
    // underneath.
    EXPECT_TRUE(status.updateQualityWait(session, std::nullopt, std::nullopt));
    EXPECT_EQ(status.text(), QStringLiteral("正在转写 3 秒"));
}

TEST(TranscribingStatus, FirstSessionToReportOwnsTheLineUntilTheWaitStops)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    TranscribingStatus status;
    status.begin(1.0);
    // A message without a stage is enough to claim the line. The test reads keys, not text, so it
    // needs no string tables.
    ASSERT_TRUE(status.updateQualityWait(first, std::nullopt, QStringLiteral("overlay.wait.rotation.0")));
    EXPECT_FALSE(status.updateQualityWait(second, QualityWaitStage::inserting, std::nullopt));
    EXPECT_EQ(status.messageKey(), QStringLiteral("overlay.wait.rotation.0"));
    EXPECT_FALSE(status.stage().has_value());

    status.begin(2.0); // a new transcribing capsule
    EXPECT_FALSE(status.messageKey().has_value());
    EXPECT_TRUE(status.updateQualityWait(second, QualityWaitStage::inserting, std::nullopt));
    EXPECT_EQ(status.stage(), QualityWaitStage::inserting);
}

} // namespace
} // namespace talvenor
