// Keys of the real program that must never reach a window the user did not ask for: a long
// answer typed while the user switches to mousepad, and a combination hotkey held over a field
// and over a terminal.

#include "fakes/FakeProviderServer.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/KeyEvent.h"
#include "platform/PreferenceStore.h"
#include "support/DesktopTextApplication.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"

#include "ReadySpeechService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kTimeoutMs = 20000;
constexpr int kMicRate = 48000;

// About 900 characters of plain words, different at every place, so that any run of them that
// lands elsewhere is seen.
QString longAnswer()
{
    QString text;
    for (int i = 0; text.size() < 900; ++i)
        text += QStringLiteral("word%1 ").arg(i);
    return text.trimmed();
}

// The text of the first object of `processId` with the role `role` (and the name, when given), as
// a screen reader reads it.
std::optional<QString> shownText(qint64 processId, const QString &role, const QString &name = {})
{
    for (const ShownAccessible &item : shownAccessibles(processId, ShownFilter::Everything)) {
        if (item.role == role && (name.isEmpty() || item.name == name))
            return item.content;
    }
    return std::nullopt;
}

// The window of `process` as xdotool names it; empty when it shows none.
QString windowOf(qint64 processId)
{
    return runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"),
                                                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                  QString::number(processId)})
        .section(QLatin1Char('\n'), 0, 0)
        .trimmed();
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

class ForeignWindowKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        if (!hasSpeechTools())
            GTEST_SKIP() << "needs espeak-ng and sox";
        ASSERT_TRUE(m_provider.start());
        std::vector<float> words = spokenSpeech(m_folder.path(), QStringLiteral("take"),
                                                QStringLiteral("Hello there, this is a short take"), kMicRate);
        ASSERT_GT(words.size(), std::size_t(kMicRate)) << "espeak-ng and sox made no speech";
        m_words.emplace(std::move(words));
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), m_words->source());
    }

    // Starts the program with `hotkey`, the fake provider answering `answer`, and the interface
    // in English; `focusTarget` brings the field to the front before and after the start.
    void launch(const HotkeyConfig &hotkey, const QString &answer, const std::function<void()> &focusTarget)
    {
        m_provider.setDefaultAnswer(FakeProviderAnswer::text({answer}));
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.onboardingCompletedV2", true));
        ASSERT_TRUE(shared.setValue("Talvenor.startHidden", true));
        ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        ASSERT_TRUE(shared.setValue("Talvenor.recordingHotkeyInteractionMode", "hold"));
        HotkeyConfig::save(hotkey, shared);
        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner,
                                       customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1")),
                                       QStringLiteral("sk-desktop-test")));
        focusTarget();
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitForLine(
            QRegularExpression(R"(\[Permissions\] source=refresh .*listenEligible=true)"), kTimeoutMs))
            << m_program.output().toStdString();
        QTest::qWait(500);
        focusTarget();
        QTest::qWait(300);
    }

    // Holds `keys` (xdotool's names) while the words play into the microphone, for at least
    // `held` milliseconds, and lets go.
    void speakHolding(const QStringList &keys, int heldMs = 0)
    {
        const qsizetype started = m_program.output().count(kRecordingStarted);
        for (const QString &key : keys)
            ASSERT_TRUE(xdotool({QStringLiteral("keydown"), key}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(kRecordingStarted) > started; }, kTimeoutMs))
            << m_program.output().toStdString();
        m_words->play(m_microphone->framesWritten());
        QTest::qWait(std::max(heldMs, int(m_words->size() * 1000 / kMicRate) + 400));
        for (qsizetype i = keys.size() - 1; i >= 0; --i)
            ASSERT_TRUE(xdotool({QStringLiteral("keyup"), keys[i]}));
    }

    static constexpr QLatin1StringView kRecordingStarted{"[App] Recording started after first audio buffer"};

    QTemporaryDir m_folder;
    QObject m_keyringOwner;
    FakeOpenAICompatibleServer m_provider;
    LaunchedProgram m_program;
    std::optional<SpeechCue> m_words;
    std::optional<PacedMicFeeder> m_microphone;
};

// The user switches to mousepad while a long answer is being typed into a Qt field: not one
// key reaches mousepad, and what the field did not get is in the result panel.
class SwitchWhileTyping : public ForeignWindowKeys, public ::testing::WithParamInterface<int> {};

TEST_P(SwitchWhileTyping, LeavesTheOtherWindowUntouchedAndTheRestInThePanel)
{
    const QString answer = longAnswer();
    const QString notes = m_folder.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept as it was");
    }
    QProcess mousepad;
    mousepad.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    mousepad.start(QStringLiteral("mousepad"), {notes});
    const QString mousepadWindow = windowOf(mousepad.processId());
    ASSERT_FALSE(mousepadWindow.isEmpty()) << "mousepad showed no window";
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownText(mousepad.processId(), QStringLiteral("text")).has_value(); },
                                kTimeoutMs))
        << everythingShown(mousepad.processId()).toStdString();
    const std::optional<QString> notesBefore = shownText(mousepad.processId(), QStringLiteral("text"));

    DesktopTextApplication field;
    launch(HotkeyConfig::defaultConfig(), answer, [&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());
    const qsizetype before = field.output().size();
    speakHolding({QStringLiteral("Alt_L")});
    ASSERT_FALSE(HasFatalFailure());

    // The first typed characters show in the field; the user switches a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return field.output().indexOf("line.text=word0", before) >= 0; }, kTimeoutMs))
        << m_program.output().toStdString();
    QTest::qWait(GetParam());
    ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), mousepadWindow}));

    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[App\] Final text insertion \(\d+ chars, replacesLive=false\): )"),
                                      kTimeoutMs))
        << m_program.output().toStdString();

    // Whatever the field holds is the beginning of the answer, exactly. It takes its keys in at
    // its own pace and prints every change: it is read once it has printed nothing for a while.
    for (qsizetype printed = -1; printed != field.output().size();) {
        printed = field.output().size();
        QTest::qWait(500);
    }
    const std::optional<QString> typed = shownText(field.processId(), QStringLiteral("text"), QStringLiteral("line"));
    ASSERT_TRUE(typed && !typed->isEmpty()) << everythingShown(field.processId()).toStdString();
    EXPECT_TRUE(answer.startsWith(*typed)) << typed->toStdString();

    // Not one key in mousepad.
    QTest::qWait(300);
    EXPECT_EQ(shownText(mousepad.processId(), QStringLiteral("text")), notesBefore)
        << "run with a switch after " << GetParam() << " ms";

    // A field that holds less has the write reported as stopped half-way, and the whole answer
    // waits in the result panel.
    if (*typed != answer) {
        EXPECT_TRUE(m_program.output().contains(QStringLiteral("delivery=uncertain method=keyboard partial=true")))
            << m_program.output().toStdString();
        ASSERT_TRUE(m_program.waitForLine(
            QRegularExpression(QStringLiteral(R"(\[ResultPanel\] show chars=%1 )").arg(answer.size())), kTimeoutMs))
            << m_program.output().toStdString();
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const ShownAccessible &item : shownAccessibles(m_program.processId())) {
                    if (item.content.contains(answer))
                        return true;
                }
                return false;
            },
            kTimeoutMs))
            << everythingShown(m_program.processId(), ShownDetail::RoleNameAndContent).toStdString();
    }
    mousepad.kill();
    mousepad.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Delays, SwitchWhileTyping, ::testing::Values(50, 110, 200, 300),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return "After" + std::to_string(info.param) + "ms";
                         });

const HotkeyConfig kControlShiftSpace{keycodes::kSpace, keyflags::kControl | keyflags::kShift, 0, false, false,
                                      QStringLiteral("Ctrl+Shift+Space")};
const QStringList kControlShiftSpaceKeys{QStringLiteral("Control_L"), QStringLiteral("Shift_L"), QStringLiteral("space")};
// Qt's numbers for the keys and modifiers the field logs.
constexpr auto kSpacePressed = "key=20 ";
constexpr auto kControlShiftAPressed = "key=41 modifiers=6000000";

// Held for three seconds, the combination would autorepeat its Space into the field: the field
// gets none, the take records, and the same key with other modifiers still reaches the field.
TEST_F(ForeignWindowKeys, AHeldCombinationTypesNoSpaceIntoAQtFieldAndOtherCombinationsStillReachIt)
{
    DesktopTextApplication field({QStringLiteral("--log-keys")});
    launch(kControlShiftSpace, QStringLiteral("Recorded"), [&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(m_program.output().contains(QStringLiteral("config=Ctrl+Shift+Space"))) << m_program.output().toStdString();

    speakHolding(kControlShiftSpaceKeys, 3000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(field.waitForOutput("line.text=Recorded\n", kTimeoutMs))
        << field.output().toStdString() << m_program.output().toStdString();
    EXPECT_FALSE(field.output().contains(kSpacePressed)) << field.output().toStdString();

    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+a")}));
    EXPECT_TRUE(field.waitForOutput(kControlShiftAPressed, kTimeoutMs)) << field.output().toStdString();
    EXPECT_FALSE(field.output().contains(kSpacePressed)) << field.output().toStdString();
}

// A terminal turns Ctrl+Shift+Space into NUL bytes for its program: none arrives while the
// hotkey is held, while Ctrl+Shift+A still arrives as its control character.
TEST_F(ForeignWindowKeys, AHeldCombinationSendsNoNulIntoATerminal)
{
    const QString received = m_folder.filePath(QStringLiteral("received"));
    QProcess xterm;
    xterm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("stty raw -echo; exec cat > '%1'").arg(received)});
    ASSERT_TRUE(xterm.waitForStarted());
    const QString terminal = windowOf(xterm.processId());
    ASSERT_FALSE(terminal.isEmpty()) << "xterm showed no window";
    launch(kControlShiftSpace, QStringLiteral("Recorded"),
           [&] { ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), terminal})); });
    ASSERT_FALSE(HasFatalFailure());

    // With the hotkey in force, the same key with other modifiers still reaches the terminal.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+a")}));
    QByteArray bytes;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            bytes = readFileBytes(received);
            return bytes.contains('\x01');
        },
        kTimeoutMs))
        << "Ctrl+Shift+A did not reach the terminal: " << bytes.toHex().toStdString();

    speakHolding(kControlShiftSpaceKeys, 3000);
    ASSERT_FALSE(HasFatalFailure());
    // The terminal is no text target: the take's text opens in the result panel.
    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(QStringLiteral(R"(\[ResultPanel\] show chars=8 )")), kTimeoutMs))
        << m_program.output().toStdString();
    // Keys of the hold reach the terminal as they are pressed: by the time the answer is in the
    // panel, any of them is in the file.
    bytes = readFileBytes(received);
    EXPECT_FALSE(bytes.contains('\0')) << bytes.toHex().toStdString();
    EXPECT_FALSE(bytes.contains(' ')) << bytes.toHex().toStdString();
    xterm.kill();
    xterm.waitForFinished();
}

// Left Alt alone is only listened to: the field still receives its press, and the take records.
TEST_F(ForeignWindowKeys, ALoneModifierHotkeyStillReachesTheFocusedProgram)
{
    DesktopTextApplication field({QStringLiteral("--log-keys")});
    launch(HotkeyConfig::defaultConfig(), QStringLiteral("Recorded"), [&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());
    speakHolding({QStringLiteral("Alt_L")});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(field.waitForOutput("line.text=Recorded\n", kTimeoutMs)) << m_program.output().toStdString();
    EXPECT_TRUE(field.output().contains("key=1000023 ")) << field.output().toStdString();
}

} // namespace
