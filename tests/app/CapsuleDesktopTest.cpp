// The capsule of the real program as a user sees it while dictating into another program's
// field: it appears above that field's window without taking its focus, its waveform moves with
// speech and lies still in silence, it says transcribing and then completed, and a provider's
// failure shows the failed capsule whose click retries the take into the result panel. Run without and with a
// compositing manager: the capsule's window shows nothing black around the capsule either way.
#include "fakes/FakeProviderServer.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/PreferenceStore.h"
#include "platform/Workspace.h"
#include "support/DesktopAnimationsSetting.h"
#include "support/DesktopMicrophones.h"
#include "support/DesktopTextApplication.h"
#include "support/LaunchedProgram.h"
#include "support/ShownAccessibles.h"
#include "support/PacedMicFeeder.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"

#include "ReadySpeechService.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atspi/atspi.h>

#include <cmath>
#include <optional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kTimeoutMs = 20000;
constexpr int kMicRate = 48000;
constexpr auto kTranscript = "Dictated past the capsule";
constexpr auto kRetriedTranscript = "Retried from the capsule";
constexpr auto kApiKey = "sk-capsule-test";
constexpr QRgb kBackdrop = qRgb(0x33, 0x66, 0xcc);

// The microphone's source: the words once played, else a room quiet enough (about -77 dBFS) that
// the waveform's silence gate holds, yet never the exact zeros of a broken device.
class QuietRoomWithWords {
public:
    explicit QuietRoomWithWords(std::vector<float> words)
        : m_words(std::make_shared<const std::vector<float>>(std::move(words)))
    {
    }
    void play(qint64 fromFrame) { m_start->store(fromFrame); }
    std::size_t size() const { return m_words->size(); }
    std::function<float(qint64)> source() const
    {
        return [words = m_words, start = m_start](qint64 frame) {
            const qint64 first = start->load();
            if (first >= 0 && frame >= first && frame - first < qint64(words->size()))
                return (*words)[std::size_t(frame - first)];
            return 0.0002f * float(std::sin(2.0 * M_PI * 200.0 * double(frame) / 48000.0));
        };
    }

private:
    std::shared_ptr<const std::vector<float>> m_words;
    std::shared_ptr<std::atomic<qint64>> m_start = std::make_shared<std::atomic<qint64>>(-1);
};

struct CapsuleWindow {
    QString id;
    QRect frame;
};

// A window's frame in root coordinates, as xwininfo reads it (xdotool's geometry is shifted by
// the window manager's frame).
QRect windowGeometry(const QString &id)
{
    const QString info = runCommand(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    const auto field = [&info](const char *name) {
        const QRegularExpression pattern(QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
        return pattern.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

// The capsule's window while it is mapped: found by its title among the viewable windows.
std::optional<CapsuleWindow> shownCapsule()
{
    const QString id = runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                              QStringLiteral("--name"), QStringLiteral("^Talvenor capsule$")})
                           .section(QLatin1Char('\n'), 0, 0)
                           .trimmed();
    if (id.isEmpty())
        return std::nullopt;
    return CapsuleWindow{id, windowGeometry(id)};
}

// The root window's children bottom to top, as the X server stacks them (decimal ids). The
// capsule is not managed, so the window manager's own stacking list leaves it out.
QStringList stackingOrder()
{
    const QString tree = runCommand(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    QStringList ids;
    static const QRegularExpression child(QStringLiteral("^\\s+(0x[0-9a-fA-F]+) "), QRegularExpression::MultilineOption);
    for (auto match = child.globalMatch(tree); match.hasNext();)
        ids.prepend(QString::number(match.next().captured(1).toULongLong(nullptr, 16)));
    return ids;
}

// The child of the root window that holds `id` (a managed window's frame), as a decimal id.
QString topLevelWindowOf(const QString &id)
{
    static const QRegularExpression parentLine(QStringLiteral("Parent window id: (0x[0-9a-fA-F]+)( \\(the root window\\))?"));
    QString window = id;
    for (int depth = 0; depth < 10; ++depth) {
        const QRegularExpressionMatch parent =
            parentLine.match(runCommand(QStringLiteral("xwininfo"), {QStringLiteral("-tree"), QStringLiteral("-id"), window}));
        if (!parent.hasMatch())
            return {};
        if (parent.hasCaptured(2))
            return QString::number(window.toULongLong(nullptr, 0));
        window = parent.captured(1);
    }
    return {};
}

using OwnedAccessible = std::unique_ptr<AtspiAccessible, decltype(&g_object_unref)>;

// The name of the first shown element under `node` whose name begins with `prefix`.
std::optional<QString> shownNameStartingWith(AtspiAccessible *node, const QString &prefix, int depth)
{
    if (depth > 25)
        return std::nullopt;
    std::unique_ptr<AtspiStateSet, decltype(&g_object_unref)> states(atspi_accessible_get_state_set(node), g_object_unref);
    if (depth > 0 && (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)))
        return std::nullopt;
    gchar *ownName = atspi_accessible_get_name(node, nullptr);
    const QString name = QString::fromUtf8(ownName);
    g_free(ownName);
    if (depth > 0 && name.startsWith(prefix))
        return name;
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        OwnedAccessible child(atspi_accessible_get_child_at_index(node, i, nullptr), g_object_unref);
        if (!child)
            continue;
        if (auto found = shownNameStartingWith(child.get(), prefix, depth + 1))
            return found;
    }
    return std::nullopt;
}

// What a screen reader hears of `processId`'s shown element whose name begins with `prefix`.
std::optional<QString> shownAccessibleName(qint64 processId, const QString &prefix)
{
    // The capsule's views change with every look: nothing cached may answer.
    std::optional<QString> found;
    talvenor::testing::anyApplicationOf(processId, [&](AtspiAccessible *application) {
        found = shownNameStartingWith(application, prefix, 0);
        return found.has_value();
    });
    return found;
}

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

class CapsuleDesktop : public ::testing::TestWithParam<bool> {
protected:
    bool withCompositing() const { return GetParam(); }

    void SetUp() override
    {
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        if (!hasSpeechTools())
            GTEST_SKIP() << "needs espeak-ng and sox";
        ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#3366cc")}), 0);
        if (withCompositing()) {
            m_compositor.start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(m_compositor.waitForStarted());
            QTest::qWait(500);
        }
        ASSERT_TRUE(m_provider.start());
        m_provider.setDefaultAnswer(
            FakeProviderAnswer::delayedText({QString::fromLatin1(kTranscript)}, std::chrono::milliseconds(1500)));

        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.onboardingCompletedV2", true));
        ASSERT_TRUE(shared.setValue("Talvenor.startHidden", true));
        ASSERT_TRUE(shared.setValue("Talvenor.recordingHotkeyInteractionMode", "hold"));
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);
        storePreferences(shared);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1")),
                                       QString::fromLatin1(kApiKey)));

        m_words.emplace(spokenSpeech(m_folder.path(), QStringLiteral("take"),
                                     QStringLiteral("Please send the quarterly report to everyone in the office"), kMicRate));
        ASSERT_GT(m_words->size(), std::size_t(2 * kMicRate)) << "espeak-ng and sox made no speech";
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), m_words->source());

        m_fieldWindow = m_field.activate();
        ASSERT_FALSE(m_fieldWindow.isEmpty());
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[Permissions\] source=refresh .*listenEligible=true)"), kTimeoutMs))
            << m_program.output().toStdString();
        QTest::qWait(500);
        m_fieldWindow = m_field.activate();
        ASSERT_FALSE(m_fieldWindow.isEmpty());
        QTest::qWait(300);
    }

    void TearDown() override
    {
        m_program.stop();
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            m_compositor.waitForFinished();
        }
    }

    // What the user set before the program starts, beyond a finished onboarding and the hotkey.
    virtual void storePreferences(PreferenceStore &) {}

    bool waitForLine(const QString &line)
    {
        return m_program.waitForLine(QRegularExpression(QRegularExpression::escape(line)), kTimeoutMs);
    }

    qsizetype linesSoFar(const QString &line) { return m_program.output().count(line); }

    bool waitForMore(const QString &line, qsizetype before)
    {
        return QTest::qWaitFor([&] { return linesSoFar(line) > before; }, kTimeoutMs);
    }

    // The capsule's window pixels, a few frames apart.
    QList<QImage> capsuleFrames(const QRect &frame, int count)
    {
        QList<QImage> frames;
        for (int i = 0; i < count; ++i) {
            frames << grabScreen().copy(frame);
            QTest::qWait(120);
        }
        return frames;
    }

    static int distinctFrames(const QList<QImage> &frames)
    {
        QList<QImage> distinct;
        for (const QImage &frame : frames) {
            if (!distinct.contains(frame))
                distinct << frame;
        }
        return int(distinct.size());
    }

    // The corners of the capsule's window show what was there before it came: no black.
    void expectCornersShowWhatLiesBeneath(const CapsuleWindow &capsule, const QImage &before)
    {
        const QImage now = grabScreen();
        const QRect frame = capsule.frame;
        for (const QPoint corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
            EXPECT_EQ(now.pixel(corner) & RGB_MASK, before.pixel(corner) & RGB_MASK)
                << "corner " << corner.x() << "," << corner.y() << " of the capsule shows "
                << std::hex << (now.pixel(corner) & RGB_MASK);
        }
        EXPECT_NE(now.pixel(frame.center()) & RGB_MASK, before.pixel(frame.center()) & RGB_MASK)
            << "the capsule is not drawn";
    }

    void pressHotkey()
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Alt_L")}), 0);
    }
    void releaseHotkey()
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Alt_L")}), 0);
    }

    static constexpr QLatin1StringView kRecordingStarted{"[App] Recording started after first audio buffer"};

    QTemporaryDir m_folder;
    QObject m_keyringOwner;
    QProcess m_compositor;
    FakeOpenAICompatibleServer m_provider;
    DesktopTextApplication m_field;
    QString m_fieldWindow;
    LaunchedProgram m_program;
    std::optional<QuietRoomWithWords> m_words;
    std::optional<PacedMicFeeder> m_microphone;
};

TEST_P(CapsuleDesktop, ShowsTheDictationAboveTheFocusedFieldAndRetriesAFailedTake)
{
    const QImage before = grabScreen();
    const qsizetype started = linesSoFar(kRecordingStarted);
    pressHotkey();
    ASSERT_TRUE(waitForMore(kRecordingStarted, started)) << m_program.output().toStdString();
    ASSERT_TRUE(waitForLine(QStringLiteral("[Capsule] show mode=recording"))) << m_program.output().toStdString();

    std::optional<CapsuleWindow> capsule;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (capsule = shownCapsule()).has_value(); }, kTimeoutMs)) << "no capsule mapped";
    // Above the field's window, also once the window manager raised that window again (as on a
    // click into it), and the field keeps the focus.
    const QString fieldFrame = topLevelWindowOf(m_fieldWindow);
    for (const bool raised : {false, true}) {
        if (raised)
            runCommand(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), m_fieldWindow});
        const QStringList stack = stackingOrder();
        ASSERT_TRUE(stack.contains(capsule->id)) << stack.join(' ').toStdString();
        ASSERT_TRUE(stack.contains(fieldFrame)) << stack.join(' ').toStdString();
        EXPECT_GT(stack.indexOf(capsule->id), stack.indexOf(fieldFrame)) << "raised again: " << raised;
    }
    EXPECT_EQ(activeWindow(), m_fieldWindow);
    // Centred 48 points above the bottom of the only screen (1280 x 1024 without panels).
    EXPECT_EQ(capsule->frame.x() + capsule->frame.width() / 2, 640);
    EXPECT_LT(capsule->frame.bottom(), 1024 - 40);
    QTest::qWait(400); // past the fade-in

    EXPECT_EQ(distinctFrames(capsuleFrames(capsule->frame, 5)), 1) << "the waveform moved in silence";
    expectCornersShowWhatLiesBeneath(*capsule, before);

    m_words->play(m_microphone->framesWritten());
    QTest::qWait(300);
    EXPECT_GE(distinctFrames(capsuleFrames(capsule->frame, 8)), 3) << "the waveform stood still while words played";
    QTest::qWait(int(m_words->size() * 1000 / kMicRate));
    releaseHotkey();

    ASSERT_TRUE(waitForLine(QStringLiteral("[Capsule] show mode=transcribing"))) << m_program.output().toStdString();
    EXPECT_TRUE(m_program.output().count(QStringLiteral("[Capsule] show mode=completed")) == 0)
        << "completed before the provider answered";
    ASSERT_TRUE(waitForLine(QStringLiteral("[Capsule] show mode=completed"))) << m_program.output().toStdString();
    ASSERT_TRUE(m_field.waitForOutput(QByteArray("line.text=") + kTranscript + '\n')) << m_program.output().toStdString();
    EXPECT_EQ(activeWindow(), m_fieldWindow);
    if ((capsule = shownCapsule()))
        expectCornersShowWhatLiesBeneath(*capsule, before);
    ASSERT_TRUE(waitForLine(QStringLiteral("[Capsule] hidden"))) << "the completed capsule never went";

    // A provider failing with 500: the failed capsule, and a click on it retries the take.
    m_provider.setDefaultAnswer(FakeProviderAnswer::failing(500, QByteArrayLiteral(R"({"error":"boom"})")));
    const qsizetype secondStart = linesSoFar(kRecordingStarted);
    pressHotkey();
    ASSERT_TRUE(waitForMore(kRecordingStarted, secondStart)) << m_program.output().toStdString();
    m_words->play(m_microphone->framesWritten());
    QTest::qWait(int(m_words->size() * 1000 / kMicRate) + 400);
    releaseHotkey();
    ASSERT_TRUE(waitForLine(QStringLiteral("[Capsule] show mode=transcriptionFailed"))) << m_program.output().toStdString();
    const int failedRequests = int(m_provider.requests().size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return (capsule = shownCapsule()).has_value(); }, kTimeoutMs));
    QTest::qWait(300);
    expectCornersShowWhatLiesBeneath(*capsule, before);

    m_provider.setDefaultAnswer(FakeProviderAnswer::text({QString::fromLatin1(kRetriedTranscript)}));
    ASSERT_TRUE(clickOnScreen(capsule->frame.center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return int(m_provider.requests().size()) > failedRequests; }, kTimeoutMs))
        << "the click retried nothing\n" << m_program.output().toStdString();
    // Nothing of the failed take was written, so its retry writes into the field it was meant for.
    EXPECT_TRUE(m_field.waitForOutput(QByteArray(kRetriedTranscript), kTimeoutMs)) << m_program.output().toStdString();
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("[ResultPanel] show"))) << m_program.output().toStdString();
}

// The user turns animations off in GTK's settings while the program runs, as a settings program
// writes them: the next capsule's waveform stands still while words play.
TEST_P(CapsuleDesktop, AReduceMotionSwitchMadeWhileTheProgramRunsStillsTheNextCapsulesWaveform)
{
    const QString settings = talvenor::testing::writeDesktopAnimationsSetting(false);
    ASSERT_FALSE(settings.isEmpty());
    // The settings file is watched; give the program a moment to read it again.
    QTest::qWait(800);

    const qsizetype started = linesSoFar(kRecordingStarted);
    pressHotkey();
    ASSERT_TRUE(waitForMore(kRecordingStarted, started)) << m_program.output().toStdString();
    std::optional<CapsuleWindow> capsule;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (capsule = shownCapsule()).has_value(); }, kTimeoutMs)) << "no capsule mapped";
    QTest::qWait(400);
    m_words->play(m_microphone->framesWritten());
    QTest::qWait(300);
    EXPECT_EQ(distinctFrames(capsuleFrames(capsule->frame, 8)), 1) << "the waveform moved with reduce motion on";
    QTest::qWait(int(m_words->size() * 1000 / kMicRate));
    releaseHotkey();
    ASSERT_TRUE(waitForLine(QStringLiteral("[Capsule] show mode=completed"))) << m_program.output().toStdString();
    QFile::remove(settings);
}

// The capsule stands on the screen of the focused window: the workspace tells where that is.
TEST(CapsulePlacementDesktop, TheWorkspaceReportsWhereTheFocusedWindowStands)
{
    if (!insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    DesktopTextApplication field;
    const QString id = field.activate();
    ASSERT_FALSE(id.isEmpty());
    const std::unique_ptr<Workspace> workspace = workspaceBackends::create();
    const std::optional<QRect> frame = workspace->activeWindowFrame();
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(*frame, windowGeometry(id));
    EXPECT_FALSE(frame->isEmpty());
}

// A user with two microphones, the preferred one set apart from the fallback: the recording
// capsule tells which of them records, and the transcribing capsule no longer does.
class CapsuleMicrophoneDesktop : public CapsuleDesktop {
protected:
    void storePreferences(PreferenceStore &shared) override
    {
        // The test's microphone (the default source) is the preferred one; a second one, never
        // fed, is the fallback.
        ASSERT_FALSE(m_microphones.add({QStringLiteral("headset"), QStringLiteral("Headset")}).isEmpty());
        ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        ASSERT_TRUE(shared.setValue("Talvenor.preferredAudioInputDeviceId", "vmic"));
        // A name stored earlier: the capsule names the microphone the capture opened.
        ASSERT_TRUE(shared.setValue("Talvenor.preferredAudioInputDeviceName", "Virtual microphone"));
        ASSERT_TRUE(shared.setValue("Talvenor.selectedAudioInputDeviceId", "headset"));
    }

    static constexpr QLatin1StringView kIndicatorPrefix{"Recording with"};
    static constexpr QLatin1StringView kPendingIndicator{"Finding out which microphone records"};
    DesktopMicrophones m_microphones;
};

TEST_P(CapsuleMicrophoneDesktop, NamesThePreferredMicrophoneThatRecords)
{
    const qsizetype started = linesSoFar(kRecordingStarted);
    pressHotkey();
    ASSERT_TRUE(waitForMore(kRecordingStarted, started)) << m_program.output().toStdString();
    std::optional<QString> indicator;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            indicator = shownAccessibleName(m_program.processId(), kIndicatorPrefix);
            return indicator.has_value();
        },
        kTimeoutMs))
        << "no microphone named on the capsule\n" << m_program.output().toStdString();
    EXPECT_EQ(indicator.value_or(QString()), QStringLiteral("Recording with your preferred microphone: VirtualMic"));
    EXPECT_FALSE(shownAccessibleName(m_program.processId(), kPendingIndicator))
        << "the opened microphone is known by now";

    m_words->play(m_microphone->framesWritten());
    QTest::qWait(int(m_words->size() * 1000 / kMicRate));
    releaseHotkey();
    ASSERT_TRUE(waitForLine(QStringLiteral("[Capsule] show mode=transcribing"))) << m_program.output().toStdString();
    EXPECT_FALSE(shownAccessibleName(m_program.processId(), kIndicatorPrefix)) << "the transcribing capsule names a microphone";
    EXPECT_TRUE(m_field.waitForOutput(QByteArray("line.text=") + kTranscript + '\n')) << m_program.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktop, CapsuleMicrophoneDesktop, ::testing::Values(false),
                         [](const ::testing::TestParamInfo<bool> &) { return std::string("WithoutCompositingManager"); });

INSTANTIATE_TEST_SUITE_P(Desktop, CapsuleDesktop, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "WithCompositingManager" : "WithoutCompositingManager");
                         });

} // namespace
