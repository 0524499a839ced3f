// The history tab of the real program after two dictations: both are listed with the
// application they were made in, a stored take plays through the sound server, and recognising
// one again over the fake provider and adopting the new text replaces its text.
#include "fakes/FakeProviderServer.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/AppPaths.h"
#include "platform/AudioClipPlayer.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "providers/ApiKeyKeychain.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopUserInput.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"

#include "HistoryTabFixture.h"
#include "ReadySpeechService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// The loudest sample the null sink's monitor carries while `during` runs.
int monitorPeakWhile(const std::function<void()> &during)
{
    // The recorder writes headerless mono samples of 16 bits, low byte first, so each pair of
    // bytes on its standard output is one sample.
    QProcess recorder;
    recorder.start(QStringLiteral("parec"), {QStringLiteral("-d"), QStringLiteral("nullsink.monitor"),
                                             QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                             QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                                             // Small fragments: the default ones hold seconds.
                                             QStringLiteral("--latency-msec=50")});
    // On a failed start `during` is not run at all, and -1 lies below every real peak, so a caller
    // asking for a minimum loudness fails.
    if (!recorder.waitForStarted(5000))
        return -1;
    // A started process is not yet a connected one; without this pause the beginning of the sound
    // could be missed.
    QTest::qWait(300);
    during();
    // The recording has no end of its own. Waiting for the exit also collects what was still in
    // the pipe before it is read below.
    recorder.terminate();
    recorder.waitForFinished(5000);
    const QByteArray bytes = recorder.readAllStandardOutput();
    int peak = 0;
    // The bound drops an odd byte left by stopping in the middle of a sample, and no output at all
    // gives a peak of 0.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        // Going through quint8 keeps a byte above 127 from being sign-extended over the other one.
        // The bytes 0x18 0xFC give 0xFC18, which is -1000 as qint16 and counts as a peak of 1000.
        const auto sample = qint16(quint16(quint8(bytes[i])) | quint16(quint8(bytes[i + 1])) << 8);
        peak = std::max(peak, std::abs(int(sample)));
    }
    return peak;
}

TEST_F(HistoryTab, TwoDictationsAreListedWithTheirApplicationPlayAndAreRecognisedAgain)
{
    // The two takes use up the queued answers in order, which leaves the default one for
    // recognising again.
    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("First dictation")}));
    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("Second dictation")}));
    m_provider.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Recognised once more")}));
    startOverAField();
    // An ASSERT inside a helper only returns from that helper, so the test has to ask after each
    // call whether to go on.
    ASSERT_FALSE(HasFatalFailure());
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(m_field.activate().isEmpty());
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());

    // The application the insertion recorded, installed with a desktop entry of its own.
    const QList<Recording> rows = storedRows();
    // This has to hold before rows.first() is used, which needs a list that is not empty.
    ASSERT_EQ(rows.size(), 2);
    const QString application = rows.first().sourceApp.value_or(QString());
    ASSERT_FALSE(application.isEmpty());
    const QString entries = QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath(QStringLiteral("applications"));
    QDir().mkpath(entries);
    QFile entry(QDir(entries).filePath(QStringLiteral("notes-helper.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // StartupWMClass ties the entry to the recorded application, so the cards can show Notes
    // Helper in place of the recorded value.
    entry.write("[Desktop Entry]\nType=Application\nName=Notes Helper\nStartupWMClass=" + application.toUtf8() + "\n");
    entry.close();

    openHistoryTab(m_program);
    ASSERT_FALSE(HasFatalFailure());
    for (const QString &text : {QStringLiteral("First dictation"), QStringLiteral("Second dictation")}) {
        EXPECT_TRUE(waitForShown(m_program.processId(), [&](const ShownAccessible &o) { return o.name == text; }))
            << text.toStdString() << " is not listed";
    }
    const auto named = [](const ShownAccessible &o) { return o.name == QStringLiteral("Notes Helper"); };
    ASSERT_TRUE(waitForShown(m_program.processId(), named)) << "the application is not named";
    int namedCards = 0;
    // One fresh listing is counted, without further waiting. Both takes went into the same field,
    // so each of the two cards has to carry the name.
    for (const ShownAccessible &object : shownAccessibles(m_program.processId()))
        namedCards += named(object) ? 1 : 0;
    EXPECT_EQ(namedCards, 2);

    // A stored take plays through the sound server.
    const QList<Recording> stored = storedRows();
    // Rows come newest first, so this is the second take. The path is optional and is dereferenced
    // just below.
    ASSERT_TRUE(stored.first().audioFilePath);
    const auto players = AudioClipPlayerFactory::createQtMultimedia();
    std::unique_ptr<AudioClipPlayer> player = players->open(*stored.first().audioFilePath);
    ASSERT_TRUE(player);
    double playedSeconds = 0;
    const int peak = monitorPeakWhile([&] {
        // The wait ends after one second of playback, when playing stops, or after 8 seconds at
        // the latest.
        player->play();
        // The sound server wakes the idle sink first.
        (void)QTest::qWaitFor([&] { return player->currentTimeSeconds() > 1.0 || !player->isPlaying(); }, 8000);
        // Read before stop(), so the value does not depend on what stopping does to the position.
        playedSeconds = player->currentTimeSeconds();
        player->stop();
    });
    EXPECT_GT(playedSeconds, 0.5) << "the take did not play";
    // Full scale is 32768, so 500 is about 1.5 percent of it: above silence, yet low enough for
    // quiet speech. The -1 of a recorder that did not start fails here too.
    EXPECT_GT(peak, 500) << "no signal on the sound server's monitor";

    // Recognising the newest take again, and adopting the new text.
    recogniseAgainAndAdopt(m_program, [](const ShownAccessible &o) { return o.name == QStringLiteral("Second dictation"); });
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitForShown(m_program.processId(),
                             [](const ShownAccessible &o) { return o.name == QStringLiteral("Recognised once more"); }));
    QStringList texts;
    for (const Recording &row : storedRows())
        texts << row.preferredText();
    // Sorting makes the comparison independent of row order. Exactly two texts also show that the
    // new one replaced the old and did not add a row.
    texts.sort();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("First dictation"), QStringLiteral("Recognised once more")}));
    ASSERT_TRUE(m_program.stop()) << m_program.output().toStdString();
}

} // namespace
