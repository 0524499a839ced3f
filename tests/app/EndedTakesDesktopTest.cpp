// A take outlives the program's end at any moment of it, on both roads the user's own
// OpenAI-compatible provider gives (the take sent whole at its stop by the speech provider alone,
// and the take with a segmentation session, with language enhancement on): the real program
// ended by a signal while the user speaks (hold and toggle), killed outright, or ended after the
// key-up while the take's request is unanswered or while the take waits behind another. The next
// start lists every such take in History as not recognised, with its audio within a second of
// what was spoken, and Recognise again gives its text.
#include "prompts/PromptConfiguration.h"
#include "prompts/PromptConfigurationCoding.h"
#include "prompts/PromptPreferenceKeys.h"

#include "HistoryTabFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kMicRate = kHistoryMicRate;
const QString kUnfinishedNote = QStringLiteral(
    "Talvenor ended before this dictation was recognised. Its recording is kept: Recognise again gives its text.");
const QString kRecognised = QStringLiteral("Recognised after the restart");

enum class Road {
    whole,     // sent whole at its stop (the speech provider alone)
    segmented, // with a segmentation session (language enhancement on)
};
enum class Mode { hold, toggle };
enum class When {
    whileSpeaking,
    afterKeyUp,      // its request sent and unanswered
    waitingBehind,   // ended, queued behind a take whose request is unanswered
};

struct Moment {
    const char *name;
    Road road;
    Mode mode;
    int signal;
    When when;
    int seconds; // spoken before the end (or the key-up)
};

class EndedTakes : public HistoryTab, public ::testing::WithParamInterface<Moment> {
protected:
    static QString recordingsFolder() { return QDir(applicationFolder()).filePath(QStringLiteral("Recordings")); }

    void configureRoad(const Moment &moment)
    {
        configure();
        ASSERT_FALSE(HasFatalFailure());
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.recordingHotkeyInteractionMode",
                                    moment.mode == Mode::hold ? "hold" : "toggle"));
        if (moment.road == Road::whole)
            return;
        MultimodalConfig config = customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1"));
        config.language = config.speechRecognition;
        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, config, QStringLiteral("sk-history-test"),
                                       {ModelRole::speechRecognition, ModelRole::language}));
        PromptConfiguration prompts = PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::faithful);
        prompts.aiEnhancementEnabled = true;
        const std::optional<QByteArray> data = PromptConfigurationCoding::encode(prompts);
        ASSERT_TRUE(data);
        ASSERT_TRUE(shared.setValue(QString::fromLatin1(promptPreferenceKeys::kPromptConfiguration), *data));
    }

    // The hotkey's start (hold: down; toggle: a press) and stop (hold: up; toggle: a second press).
    bool pressToStart(Mode mode)
    {
        return runXdotool({mode == Mode::hold ? QStringLiteral("keydown") : QStringLiteral("key"), QStringLiteral("Alt_L")});
    }
    bool pressToStop(Mode mode)
    {
        return runXdotool({mode == Mode::hold ? QStringLiteral("keyup") : QStringLiteral("key"), QStringLiteral("Alt_L")});
    }

    // Starts a take, speaks the words and lets `seconds` pass; the seconds of microphone audio
    // since the recording began.
    double speakFor(Mode mode, int seconds)
    {
        const QLatin1StringView started{"[App] Recording started after first audio buffer"};
        const qsizetype before = m_program.output().count(started);
        EXPECT_TRUE(pressToStart(mode));
        EXPECT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(started) > before; }, kHistoryTimeoutMs))
            << m_program.output().toStdString();
        const qint64 firstFrame = m_microphone->framesWritten();
        m_words->play(firstFrame);
        QTest::qWait(seconds * 1000);
        return double(m_microphone->framesWritten() - firstFrame) / kMicRate;
    }

    bool hasKeptTakes(qsizetype count)
    {
        return QTest::qWaitFor(
            [&] { return m_program.output().count(QStringLiteral("[HistoryStore] Kept recording before processing: ")) >= count; },
            kHistoryTimeoutMs);
    }

    // The names of the program's threads, as the system keeps them.
    static QStringList threadNames(qint64 processId)
    {
        QStringList names;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(processId));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
            if (comm.open(QIODevice::ReadOnly))
                names << QString::fromUtf8(comm.readAll()).trimmed();
        }
        return names;
    }

    // The stored rows' audio lengths in seconds, longest first.
    static std::vector<double> storedSeconds()
    {
        std::vector<double> seconds;
        for (const Recording &row : storedRows()) {
            if (row.audioFilePath)
                seconds.push_back(double(QFileInfo(*row.audioFilePath).size() - 44) / (2 * 16000));
        }
        std::sort(seconds.rbegin(), seconds.rend());
        return seconds;
    }
};

TEST_P(EndedTakes, TheNextStartListsTheTakeWithWhatWasSpokenAndRecognisesItAgain)
{
    const Moment &moment = GetParam();
    configureRoad(moment);
    ASSERT_FALSE(HasFatalFailure());
    m_words.emplace(spokenSpeech(m_folder.path(), QStringLiteral("take"),
                                 QStringLiteral("Please send the quarterly report to everyone in the office"), kMicRate));
    ASSERT_FALSE(m_words->size() == 0) << "espeak-ng and sox made no speech";
    // After the key-up the first request is never answered; everything else, and the
    // recognition after the restart, hears one sentence.
    if (moment.when != When::whileSpeaking)
        m_provider.queueAnswer(FakeProviderAnswer::of(FakeProviderAnswer::Fault::hold));
    m_provider.setDefaultAnswer(FakeProviderAnswer::text({kRecognised}));
    launchOverAField();
    ASSERT_FALSE(HasFatalFailure());

    std::vector<double> spoken{speakFor(moment.mode, moment.seconds)};
    // Each road is the one it says: the take is journalled by its segmentation's worker, or by a
    // journal writer of its own.
    const QStringList threads = threadNames(m_program.processId());
    EXPECT_EQ(threads.contains(QStringLiteral("take journal")), moment.road == Road::whole) << threads.join(u' ').toStdString();
    // "<identifier>.segmentation", as the system keeps it: its first 15 bytes.
    const QString segmentation = (QLatin1String(BundleInfo::kReleaseBundleIdentifier) + QStringLiteral(".segmentation")).left(15);
    EXPECT_EQ(threads.count(segmentation), moment.road == Road::segmented ? 1 : 0) << threads.join(u' ').toStdString();
    if (moment.when != When::whileSpeaking) {
        ASSERT_TRUE(pressToStop(moment.mode));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_provider.requests().isEmpty(); }, kHistoryTimeoutMs))
            << m_program.output().toStdString();
        ASSERT_TRUE(hasKeptTakes(1)) << m_program.output().toStdString();
    }
    if (moment.when == When::waitingBehind) {
        ASSERT_FALSE(m_field.activate().isEmpty());
        spoken.push_back(speakFor(moment.mode, 4));
        ASSERT_TRUE(pressToStop(moment.mode));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return m_program.output().count(QStringLiteral("[App] Queued recording ")) == 2; }, kHistoryTimeoutMs))
            << m_program.output().toStdString();
    }

    ASSERT_EQ(::kill(pid_t(m_program.processId()), moment.signal), 0);
    m_program.stop();
    if (moment.mode == Mode::hold && moment.when == When::whileSpeaking)
        runXdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")});
    // Asked to end, the program wrote the take being spoken out whole before it went.
    if (moment.signal != SIGKILL) {
        EXPECT_EQ(m_program.output().count(QStringLiteral("[HistoryStore] Kept recording before processing: ")),
                  qsizetype(spoken.size()))
            << m_program.output().toStdString();
    }
    EXPECT_TRUE(storedRows().isEmpty());

    LaunchedProgram restarted;
    ASSERT_TRUE(restarted.start());
    openHistoryTab(restarted);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForShown(restarted.processId(), [](const ShownAccessible &o) { return o.name == kUnfinishedNote; }))
        << shownNames(restarted).toStdString() << "\n" << restarted.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedSeconds().size() == spoken.size(); }, kHistoryTimeoutMs))
        << restarted.output().toStdString();
    std::sort(spoken.rbegin(), spoken.rend());
    const std::vector<double> kept = storedSeconds();
    for (std::size_t i = 0; i < spoken.size(); ++i)
        EXPECT_NEAR(kept[i], spoken[i], 1.0) << "take " << i;

    recogniseAgainAndAdopt(restarted, [](const ShownAccessible &o) { return o.name == kUnfinishedNote; });
    ASSERT_FALSE(HasFatalFailure()) << restarted.output().toStdString();
    EXPECT_TRUE(waitForShown(restarted.processId(), [](const ShownAccessible &o) { return o.name == kRecognised; }));
    const QList<Recording> rows = storedRows();
    EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [](const Recording &row) { return row.preferredText() == kRecognised; }));
    EXPECT_TRUE(QDir(recordingsFolder()).entryList({QStringLiteral("*.journal")}, QDir::Files).isEmpty());
    ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Moments, EndedTakes,
    ::testing::Values(Moment{"whole_hold_terminated_while_speaking", Road::whole, Mode::hold, SIGTERM, When::whileSpeaking, 10},
                      Moment{"whole_toggle_terminated_while_speaking", Road::whole, Mode::toggle, SIGTERM, When::whileSpeaking, 10},
                      Moment{"whole_toggle_interrupted_while_speaking", Road::whole, Mode::toggle, SIGINT, When::whileSpeaking, 6},
                      Moment{"whole_hold_hung_up_while_speaking", Road::whole, Mode::hold, SIGHUP, When::whileSpeaking, 6},
                      Moment{"whole_hold_killed_while_speaking", Road::whole, Mode::hold, SIGKILL, When::whileSpeaking, 20},
                      Moment{"whole_terminated_after_key_up", Road::whole, Mode::hold, SIGTERM, When::afterKeyUp, 6},
                      Moment{"whole_terminated_waiting_behind_another", Road::whole, Mode::hold, SIGTERM, When::waitingBehind, 5},
                      Moment{"segmented_hold_terminated_while_speaking", Road::segmented, Mode::hold, SIGTERM, When::whileSpeaking, 10},
                      Moment{"segmented_toggle_terminated_while_speaking", Road::segmented, Mode::toggle, SIGTERM, When::whileSpeaking, 10},
                      Moment{"segmented_hold_killed_while_speaking", Road::segmented, Mode::hold, SIGKILL, When::whileSpeaking, 20},
                      Moment{"segmented_terminated_after_key_up", Road::segmented, Mode::hold, SIGTERM, When::afterKeyUp, 6},
                      Moment{"segmented_killed_after_key_up", Road::segmented, Mode::hold, SIGKILL, When::afterKeyUp, 6},
                      Moment{"segmented_terminated_waiting_behind_another", Road::segmented, Mode::toggle, SIGTERM, When::waitingBehind, 5}),
    [](const auto &info) { return std::string(info.param.name); });

// The session ends (a logout) while a take is spoken in toggle mode: the session manager asks the
// program to save itself for a shutdown, without interaction, then tells it to die. The take is
// written out before the program says it is done, and the next start lists it.
class SessionEnd : public EndedTakes {};

TEST_F(SessionEnd, ATakeSpokenWhenTheSessionEndsIsListedAtTheNextStart)
{
    QProcess manager;
    manager.setProgram(helperProgram(QStringLiteral("fake_session_manager")));
    manager.start();
    ASSERT_TRUE(manager.waitForStarted());
    // Whether the manager said a whole line that starts with `start`.
    QString heard;
    const auto hears = [&](const QString &start) {
        return QTest::qWaitFor(
            [&] {
                heard += QString::fromUtf8(manager.readAllStandardOutput());
                const QStringList lines = heard.section(QLatin1Char('\n'), 0, -2).split(QLatin1Char('\n'));
                return std::any_of(lines.begin(), lines.end(), [&](const QString &line) { return line.startsWith(start); });
            },
            kHistoryTimeoutMs);
    };
    ASSERT_TRUE(hears(QStringLiteral("SESSION_MANAGER="))) << heard.toStdString();
    const QString address = heard.section(QLatin1Char('\n'), 0, 0).section(QLatin1Char('='), 1);
    ASSERT_FALSE(address.isEmpty()) << heard.toStdString();

    const Moment moment{"whole_toggle_session_end", Road::whole, Mode::toggle, 0, When::whileSpeaking, 6};
    configureRoad(moment);
    ASSERT_FALSE(HasFatalFailure());
    m_words.emplace(spokenSpeech(m_folder.path(), QStringLiteral("take"),
                                 QStringLiteral("Please send the quarterly report to everyone in the office"), kMicRate));
    m_provider.setDefaultAnswer(FakeProviderAnswer::text({kRecognised}));
    qputenv("SESSION_MANAGER", address.toUtf8());
    launchOverAField();
    qunsetenv("SESSION_MANAGER");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(hears(QStringLiteral("registered"))) << heard.toStdString();

    const double spoken = speakFor(moment.mode, moment.seconds);
    manager.write("shutdown\n");
    ASSERT_TRUE(hears(QStringLiteral("save-yourself-done"))) << heard.toStdString() << m_program.output().toStdString();
    EXPECT_TRUE(m_program.output().contains(QStringLiteral("[HistoryStore] Kept recording before processing: ")))
        << m_program.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_program.processId() == 0; }, kHistoryTimeoutMs))
        << m_program.output().toStdString();
    m_program.stop();
    manager.closeWriteChannel();
    manager.waitForFinished();

    LaunchedProgram restarted;
    ASSERT_TRUE(restarted.start());
    openHistoryTab(restarted);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForShown(restarted.processId(), [](const ShownAccessible &o) { return o.name == kUnfinishedNote; }))
        << shownNames(restarted).toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedSeconds().size() == 1; }, kHistoryTimeoutMs)) << restarted.output().toStdString();
    EXPECT_NEAR(storedSeconds()[0], spoken, 1.0);
    ASSERT_TRUE(restarted.stop()) << restarted.output().toStdString();
}

} // namespace
