// The capsule's switches between looks, frame by frame, on a headless desktop without and with a
// compositing manager. The panel runs in this process and the test holds its event loop: after
// the switch and after each later turn of the loop the screen is grabbed until it stands still
// (with a compositing manager, until that manager has drawn what it was sent). Every grab must
// be the old look or the new one, whole: a grab of anything in between is a frame the user sees.
#include "CapsuleThemes.h"
#include "OverlayTestSupport.h"

#include "core/AppLanguage.h"
#include "overlay/AudioLevelProvider.h"
#include "overlay/CapsulePanelPlacement.h"
#include "overlay/OverlayStateProvider.h"
#include "overlay/RecordingOverlayContent.h"
#include "overlay/RecordingOverlayPanel.h"
#include "overlay/RecordingOverlayWindow.h"
#include "overlay/WindowOpacityFade.h"
#include "platform/CompositingManager.h"
#include "support/DesktopTextApplication.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <ostream>

namespace talvenor {
namespace {

using std::chrono::milliseconds;

// Grabs in a row that must match before the display counts as settled, and the most grabs
// taken for one settling.
constexpr int kStillGrabs = 4;
constexpr int kMostGrabsPerStep = 150;
// Turns of the event loop looked at after the switch.
constexpr int kLoopTurns = 8;

bool isNear(QRgb pixel, QRgb other)
{
    return std::abs(qRed(pixel) - qRed(other)) + std::abs(qGreen(pixel) - qGreen(other))
        + std::abs(qBlue(pixel) - qBlue(other))
        < 60;
}

// A plain window that counts the presses it receives.
class ClickCounter : public QWidget {
public:
    explicit ClickCounter(int &clicks)
        : QWidget(nullptr, Qt::FramelessWindowHint)
        , m_clicks(clicks)
    {
    }

protected:
    void mousePressEvent(QMouseEvent *) override { ++m_clicks; }

private:
    int &m_clicks;
};

// The panel in this process on the test desktop, without or with a compositing manager.
class CapsuleOnDesktop : public ::testing::Test {
protected:
    virtual bool withCompositing() const = 0;
    QString mode() const { return withCompositing() ? QStringLiteral("composited") : QStringLiteral("plain"); }

    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_EQ(QProcess::execute(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#33cc66")}), 0);
        // The pointer waits in a corner: over the transcribing capsule it would offer to cancel.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}), 0);
        if (withCompositing()) {
            m_compositor.start(QStringLiteral("xcompmgr"), {QStringLiteral("-c")});
            ASSERT_TRUE(m_compositor.waitForStarted());
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return CompositingManager::current().isRunning() == withCompositing(); }, 10000))
            << "the compositing manager's state never showed";
        m_state.emplace(OverlayStateProvider::ThemeSource{
            .builtInDefault = testing::shippedDefaultCapsuleTheme().definition, .selected = {}});
        m_panel.emplace(RecordingOverlayPanel::Dependencies{
            .clock = m_clock,
            .state = *m_state,
            .levels = m_levels,
            .preferences = nullptr,
            .themeLibrary = {},
            .inputDeviceSettings = nullptr,
            .screens = &ScreenLayout::current,
            .focusedWindowFrame = {},
            // Views change at once: each look has one picture.
            .reduceMotion = true,
            .compositing = CompositingManager::current(),
            .log = {}});
    }

    void TearDown() override
    {
        m_panel.reset();
        if (m_compositor.state() != QProcess::NotRunning) {
            m_compositor.terminate();
            m_compositor.waitForFinished();
        }
    }

    QImage grab() const
    {
        // On the program's own display connection: the server answers after it has carried out
        // everything the panel sent before.
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, m_area.x(), m_area.y(), m_area.width(), m_area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Grabs without turning the event loop until the display stands still; every grab is kept.
    QImage settle()
    {
        QImage last = grab();
        m_frames << last;
        int still = 1;
        for (int grabs = 1; still < kStillGrabs && grabs < kMostGrabsPerStep; ++grabs) {
            QThread::msleep(10);
            const QImage next = grab();
            m_frames << next;
            still = next == last ? still + 1 : 1;
            last = next;
        }
        return last;
    }

    // Where `mode`'s look stands, as the panel places it.
    std::optional<QRect> lookFrame(const OverlayMode &mode) const
    {
        return capsulePanelPlacement::lookFrame(mode, *m_state, std::nullopt, ScreenLayout::current(), std::nullopt);
    }

    // The capsule of the look shown now, on screen.
    QRect capsuleOnScreen() const
    {
        const std::optional<QRect> frame = lookFrame(m_state->mode());
        return talvenor::testing::capsuleContent()->geometry().capsuleRect().translated(frame ? frame->topLeft() : QPoint()).toAlignedRect();
    }

    // Both rounded ends of the capsule are drawn in `image` over what lay beneath (`before`).
    void expectWholeCapsule(const QImage &image, const QImage &before, const QRect &capsule, const char *look) const
    {
        const QRect inArea = capsule.translated(-m_area.topLeft());
        const int quarter = inArea.height() / 4;
        for (const QPoint end : {QPoint(inArea.left() + quarter, inArea.center().y()),
                                 QPoint(inArea.right() - quarter, inArea.center().y())}) {
            EXPECT_FALSE(isNear(image.pixel(end), before.pixel(end)))
                << look << ": no capsule at " << end.x() << "," << end.y() << " (" << std::hex << image.pixel(end) << ")";
        }
    }

    testing::RealStringTables m_strings{AppLanguage::en};
    testing::ManualClock m_clock;
    QProcess m_compositor;
    std::optional<OverlayStateProvider> m_state;
    AudioLevelProvider m_levels;
    std::optional<RecordingOverlayPanel> m_panel;
    QRect m_area;
    QList<QImage> m_frames;
};

struct LookSwitch {
    const char *name;
    CapsuleLook from;
    CapsuleLook to;
    bool composited;
};

void PrintTo(const LookSwitch &item, std::ostream *out)
{
    *out << item.name << (item.composited ? " composited" : " plain");
}

class CapsuleSwitchFrames : public CapsuleOnDesktop, public ::testing::WithParamInterface<LookSwitch> {
protected:
    bool withCompositing() const override { return GetParam().composited; }
};

TEST_P(CapsuleSwitchFrames, NoFrameShowsAnythingButTheOldOrTheNewLook)
{
    const LookSwitch &item = GetParam();
    QRect area;
    for (const OverlayMode &mode : {OverlayMode::recording(), OverlayMode::transcribing(), OverlayMode::completed(),
                                    OverlayMode::transcriptionFailed(std::nullopt)}) {
        const std::optional<QRect> frame = lookFrame(mode);
        ASSERT_TRUE(frame);
        area = area.united(*frame);
    }
    // Wide enough for the compositing manager's shadows of any window.
    m_area = area.adjusted(-24, -24, 24, 24);
    QTest::qWait(300);
    const QImage before = settle();

    m_panel->apply(item.from);
    m_clock.advance(WindowOpacityFade::kDuration + milliseconds(1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(talvenor::testing::capsuleWindow()));
    QTest::qWait(300);
    const QImage oldLook = settle();
    expectWholeCapsule(oldLook, before, capsuleOnScreen(), "the look before");

    m_frames.clear();
    m_panel->apply(item.to);
    settle();
    for (int turn = 0; turn < kLoopTurns; ++turn) {
        // Whatever the server sent back (exposures, the new size) has arrived.
        QThread::msleep(30);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        settle();
    }
    QTest::qWait(300);
    const QImage newLook = settle();
    expectWholeCapsule(newLook, before, capsuleOnScreen(), "the look after");
    ASSERT_NE(newLook, oldLook) << "the switch changed nothing on screen";

    // The two looks, to be looked at beside the program's other screens.
    const QString screenshots = testing::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(screenshots);
    const QString prefix = QStringLiteral("%1/capsule-switch-%2-%3").arg(screenshots, QLatin1String(item.name), mode());
    oldLook.save(prefix + QStringLiteral("-before.png"));
    newLook.save(prefix + QStringLiteral("-after.png"));

    int inBetween = 0;
    for (int index = 0; index < m_frames.size(); ++index) {
        if (m_frames[index] == oldLook || m_frames[index] == newLook)
            continue;
        if (++inBetween == 1) {
            const QString path = prefix + QStringLiteral("-between-%1.png").arg(index);
            m_frames[index].save(path);
            ADD_FAILURE() << "frame " << index << " of " << m_frames.size()
                          << " is neither look (saved as " << path.toStdString() << ")";
        }
    }
    EXPECT_EQ(inBetween, 0) << inBetween << " of " << m_frames.size() << " frames showed neither look";
    std::cout << "[frames] " << item.name << " " << mode().toStdString() << ": " << m_frames.size()
              << " grabbed and checked over " << kLoopTurns + 1 << " turns, " << inBetween << " in between\n";
}

const CapsuleLook kRecordingWithBadge{.kind = CapsuleLook::Kind::recording, .presentation = 1, .queueCount = 1};
const CapsuleLook kTranscribing{.kind = CapsuleLook::Kind::transcribing, .presentation = 2, .durationSeconds = 4};
const CapsuleLook kCompleted{.kind = CapsuleLook::Kind::completed, .presentation = 3};
const CapsuleLook kFailed{.kind = CapsuleLook::Kind::failed, .presentation = 3};
const CapsuleLook kNextRecording{.kind = CapsuleLook::Kind::recording, .presentation = 4};

INSTANTIATE_TEST_SUITE_P(
    Desktop, CapsuleSwitchFrames,
    ::testing::Values(
        // The recording's badge goes with it.
        LookSwitch{"RecordingToTranscribing", kRecordingWithBadge, kTranscribing, false},
        LookSwitch{"RecordingToTranscribing", kRecordingWithBadge, kTranscribing, true},
        LookSwitch{"TranscribingToCompleted", kTranscribing, kCompleted, false},
        LookSwitch{"TranscribingToCompleted", kTranscribing, kCompleted, true},
        LookSwitch{"TranscribingToFailed", kTranscribing, kFailed, false},
        LookSwitch{"TranscribingToFailed", kTranscribing, kFailed, true},
        // A new take started while the failed capsule shows.
        LookSwitch{"FailedToRecording", kFailed, kNextRecording, false},
        LookSwitch{"FailedToRecording", kFailed, kNextRecording, true}),
    [](const ::testing::TestParamInfo<LookSwitch> &info) {
        return std::string(info.param.name) + (info.param.composited ? "WithCompositingManager" : "WithoutCompositingManager");
    });

class CapsuleBesideClick : public CapsuleOnDesktop, public ::testing::WithParamInterface<bool> {
protected:
    bool withCompositing() const override { return GetParam(); }
};

// Beside the transcribing capsule, in the room its window keeps from the recording, the pointer
// reaches the window beneath; on the capsule it stays the capsule's.
TEST_P(CapsuleBesideClick, AClickBesideTheTranscribingCapsuleReachesTheWindowBeneath)
{
    const std::optional<QRect> recordingFrame = lookFrame(OverlayMode::recording());
    ASSERT_TRUE(recordingFrame);
    int clicks = 0;
    ClickCounter beneath(clicks);
    beneath.setGeometry(recordingFrame->adjusted(-40, -40, 40, 40));
    beneath.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&beneath));

    m_panel->apply(CapsuleLook{.kind = CapsuleLook::Kind::recording, .presentation = 1});
    m_panel->apply(CapsuleLook{.kind = CapsuleLook::Kind::transcribing, .presentation = 2, .durationSeconds = 4});
    m_clock.advance(WindowOpacityFade::kDuration + milliseconds(1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(talvenor::testing::capsuleWindow()));
    QTest::qWait(300);
    const QRect capsule = capsuleOnScreen();
    ASSERT_TRUE(talvenor::testing::capsuleWindow()->geometry().contains(QPoint(capsule.left() - 20, capsule.center().y())))
        << "no room beside the capsule to click in";
    ASSERT_TRUE(testing::clickOnScreen(QPoint(capsule.left() - 20, capsule.center().y())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 5000)) << "the capsule's window took the click";

    // On the capsule the click is the capsule's.
    int retries = 0;
    QObject::connect(&*m_panel, &RecordingOverlayPanel::retryTapped, [&] { ++retries; });
    m_panel->apply(CapsuleLook{.kind = CapsuleLook::Kind::failed, .presentation = 3});
    QTest::qWait(300);
    ASSERT_TRUE(testing::clickOnScreen(capsuleOnScreen().center()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return retries == 1; }, 5000)) << "the capsule never heard the click";
    EXPECT_EQ(clicks, 1);
}

INSTANTIATE_TEST_SUITE_P(Desktop, CapsuleBesideClick, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "WithCompositingManager" : "WithoutCompositingManager");
                         });

} // namespace
} // namespace talvenor
