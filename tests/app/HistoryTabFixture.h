/*
 * Drives the real program from outside: preferences and a stored key go in before the launch,
 * xdotool presses keys, a paced feeder supplies the microphone, and results are read from the
 * program's log, its accessible objects and its stored rows. SetUp starts the fake service,
 * startOverAField configures and launches, and speakOneTake can then be repeated before
 * openHistoryTab and recogniseAgainAndAdopt work on the window. The steps share the provider,
 * program, words and microphone held by the fixture, so this order matters. Helpers report trouble
 * through fatal assertions, which callers check with HasFatalFailure.
 */
#pragma once

// The real program with a fake speech service, a Qt field to dictate into and the history tab
// read through the accessibility bus: what the history desktop tests share.
#include "fakes/FakeProviderServer.h"
#include "history/PersistenceController.h"
#include "history/RecordingRepository.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/AppPaths.h"
#include "platform/BundleInfo.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopUserInput.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"

#include "ReadySpeechService.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace talvenor::testing {


// An upper bound for each single wait, not a delay: a wait returns as soon as its condition holds.
constexpr int kHistoryTimeoutMs = 20000;
// Used both to render the words and to turn their frame count into milliseconds, so the two always
// agree: 96000 frames are 2000 ms.
constexpr int kHistoryMicRate = 48000;

// Lists the shown objects anew on every poll and returns a copy of the first match. The copy is a
// snapshot: its frame does not follow an object that moves later.
inline std::optional<ShownAccessible> waitForShown(qint64 processId, const std::function<bool(const ShownAccessible &)> &matches)
{
    std::optional<ShownAccessible> found;
    // A miss leaves `found` empty: the caller says what was missing.
    (void)QTest::qWaitFor(
        [&] {
            for (const ShownAccessible &object : shownAccessibles(processId)) {
                if (matches(object)) {
                    found = object;
                    return true;
                }
            }
            return false;
        },
        kHistoryTimeoutMs);
    return found;
}

class HistoryTab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without the desktop
        // or the speech tools reports no failure.
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        if (!hasSpeechTools())
            GTEST_SKIP() << "needs espeak-ng and sox";
        // The server has to run before configure() builds the service's address from baseUrl().
        ASSERT_TRUE(m_provider.start());
    }

    // Has to run before the program starts, so that the launch finds these settings.
    void configure()
    {
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.onboardingCompletedV2", true));
        // launchOverAField waits for a visible main window, which a hidden start would not bring
        // up.
        ASSERT_TRUE(shared.setValue("Talvenor.startHidden", false));
        // The texts looked for below are the English ones.
        ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        // speak() keeps the key down for the whole take and ends it by letting go, which is what
        // this mode expects.
        ASSERT_TRUE(shared.setValue("Talvenor.recordingHotkeyInteractionMode", "hold"));
        // speak() presses Alt_L, so the default hotkey saved here and that key have to stay the
        // same.
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);
        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1")),
                                       QStringLiteral("sk-history-test")));
    }

    void startOverAField()
    {
        configure();
        ASSERT_FALSE(HasFatalFailure());
        // Rendered before the launch, so that speech synthesis takes no time out of a take.
        m_words.emplace(spokenSpeech(m_folder.path(), QStringLiteral("take"),
                                     QStringLiteral("Please send the quarterly report to everyone in the office"),
                                     kHistoryMicRate));
        launchOverAField();
    }

    // Starts the program over the field, with the words of m_words ready in the microphone.
    void launchOverAField()
    {
        // Needs m_words to be filled already, since its source is what the feeder is given.
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), m_words->source());
        ASSERT_FALSE(m_field.activate().isEmpty());
        ASSERT_TRUE(m_program.start());
        // The log line marks the point from which the hotkey can be listened for; a key pressed
        // earlier could go unnoticed.
        ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[Permissions\] source=refresh .*listenEligible=true)"),
                                          kHistoryTimeoutMs))
            << m_program.output().toStdString();
        // The main window comes up at the launch; the field goes back in front once it is there.
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.visibleMainWindowId().has_value(); }, kHistoryTimeoutMs))
            << "the main window did not come up";
        ASSERT_FALSE(m_field.activate().isEmpty());
        QTest::qWait(300);
    }

    // Holds the hotkey for `seconds` while the words are spoken at the start.
    void speak(int seconds)
    {
        const QLatin1StringView started{"[App] Recording started after first audio buffer"};
        // The output keeps growing, so the line of an earlier take is still in it. Counting tells
        // them apart: before the second take the count is 1, and the wait needs 2.
        const qsizetype before = m_program.output().count(started);
        ASSERT_TRUE(runXdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(started) > before; }, kHistoryTimeoutMs))
            << m_program.output().toStdString();
        // The words are placed at the frame the feeder has reached now, after recording has begun,
        // so their start is not cut off.
        m_words->play(m_microphone->framesWritten());
        // The key stays down for the longer of the two times. Words of 144000 frames last 3000 ms,
        // so speak(0) holds for 3400 ms and speak(5) for 5000 ms; the extra 400 ms keep the last
        // word inside the take.
        QTest::qWait(std::max(seconds * 1000, int(m_words->size() * 1000 / kHistoryMicRate) + 400));
        ASSERT_TRUE(runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")}));
    }

    void speakOneTake()
    {
        // Counted before speaking, so a save that comes quickly is still seen as new. Once this
        // method succeeds, the log has reported the take as saved and storedRows() can be read.
        const qsizetype saved = m_program.output().count(QStringLiteral("[HistoryStore] Saved recording: "));
        speak(0);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_program.output().count(QStringLiteral("[HistoryStore] Saved recording: ")) > saved; },
            kHistoryTimeoutMs))
            << m_program.output().toStdString();
    }

    // The program's data folder.
    static QString applicationFolder()
    {
        // Worked out from this process's environment, so it matches the program's folder only
        // while both run with the same one.
        return PersistenceController::applicationFolder(
            AppPaths::fromEnvironment(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier)));
    }

    // The rows as the program stored them, read without changing anything: a history store of
    // our own would store the rows the program holds for later itself.
    static QList<Recording> storedRows()
    {
        PersistenceController persistence(applicationFolder(), PersistenceContainer::Access::readOnly);
        auto fetched = RecordingRepository(persistence.container()).fetch(RecordingRepository::Order::newestFirst);
        // A fetch that failed holds another alternative, and get_if then gives null. Callers see
        // an empty list, the same as for a history without rows.
        auto *rows = std::get_if<QList<Recording>>(&fetched);
        return rows ? *rows : QList<Recording>();
    }

    // The main window, on the history tab.
    void openHistoryTab(const LaunchedProgram &program)
    {
        const std::optional<ShownAccessible> historyEntry = waitForShown(program.processId(), [](const ShownAccessible &o) {
            // An entry without width has no place on the screen that could be clicked.
            return o.name == QStringLiteral("History") && o.frame.width() > 0;
        });
        ASSERT_TRUE(historyEntry) << "the main window shows no history tab: " << shownNames(program).toStdString();
        // The click goes to a screen position, so the window has to be in front first; --sync
        // waits for that. The anchored name leaves out windows that merely contain the word in
        // their title.
        runXdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                    QString::number(program.processId()), QStringLiteral("--name"), QStringLiteral("^Talvenor$"),
                    QStringLiteral("windowactivate"), QStringLiteral("--sync")});
        ASSERT_TRUE(clickAt(historyEntry->frame.center()));
    }

    // The button named `name` nearest to the shown `cardPart`: the card's own.
    static std::optional<ShownAccessible> buttonOfCard(const LaunchedProgram &program,
                                                       const std::function<bool(const ShownAccessible &)> &cardPart,
                                                       const QString &name)
    {
        const std::optional<ShownAccessible> card = waitForShown(program.processId(), cardPart);
        if (!card)
            return std::nullopt;
        std::optional<ShownAccessible> button;
        const auto distance = [&](const ShownAccessible &o) {
            // Only the height counts, as the cards lie below one another. For a card text at 300
            // and buttons at 310 and 420 the distances are 10 and 120, and the first button wins.
            return std::abs(o.frame.center().y() - card->frame.center().y());
        };
        for (const ShownAccessible &object : shownAccessibles(program.processId())) {
            // The test for an empty `button` comes first and guards the dereference. On equal
            // distances the object listed earlier stays.
            if (object.name == name && (!button || distance(object) < distance(*button)))
                button = object;
        }
        return button;
    }

    // Recognises the card nearest to the shown `cardPart` again, and adopts the new text.
    void recogniseAgainAndAdopt(const LaunchedProgram &program, const std::function<bool(const ShownAccessible &)> &cardPart)
    {
        const std::optional<ShownAccessible> retry =
            buttonOfCard(program, cardPart, QStringLiteral("Recognise again"));
        ASSERT_TRUE(retry) << "no retry button: " << shownNames(program).toStdString();
        ASSERT_TRUE(clickAt(retry->frame.center()));
        // The button is waited for because the new text first has to come back from the speech
        // service.
        const std::optional<ShownAccessible> adopt = waitForShown(
            program.processId(), [](const ShownAccessible &o) { return o.name == QStringLiteral("Use new text"); });
        // The number of requests tells whether the program asked the service at all or only failed
        // to show the answer.
        ASSERT_TRUE(adopt) << m_provider.requests().size() << " requests; " << shownNames(program).toStdString();
        // Returns right after the click; the caller waits for the new text to appear.
        ASSERT_TRUE(clickAt(adopt->frame.center()));
    }

    QString shownNames() { return shownNames(m_program); }
    static QString shownNames(const LaunchedProgram &program)
    {
        // Gives role:name pairs joined by bars, for failure messages.
        QStringList names;
        for (const ShownAccessible &object : shownAccessibles(program.processId()))
            names << object.role + QLatin1Char(':') + object.name;
        return names.join(QLatin1Char('|'));
    }

    // Members are destroyed from the last to the first, so the microphone goes before the words it
    // plays and the program before the service it calls.
    QTemporaryDir m_folder;
    QObject m_keyringOwner;
    FakeOpenAICompatibleServer m_provider;
    LaunchedProgram m_program;
    // Empty until startOverAField fills it; speak() and launchOverAField dereference it without
    // asking.
    std::optional<SpeechCue> m_words;
    std::optional<PacedMicFeeder> m_microphone;
    DesktopTextApplication m_field;
};


} // namespace talvenor::testing
