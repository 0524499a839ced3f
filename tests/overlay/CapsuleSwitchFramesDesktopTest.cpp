// The capsule's switch from recording to transcribing, frame by frame, on a headless desktop
// without and with a compositing manager. The panel runs in this process and the test holds its
// event loop: after the switch and after each later turn of the loop the screen is grabbed until
// it stands still (with a compositing manager, until that manager has drawn what it was sent).
// Every grab must be the recording look or the transcribing look, whole: a grab of anything in
// between is a frame the user sees.
#include "CapsuleThemes.h"
#include "OverlayTestSupport.h"

#include "core/AppLanguage.h"
#include "overlay/RecordingOverlayContent.h"
#include "overlay/RecordingOverlayPanel.h"
#include "overlay/RecordingOverlayWindow.h"
#include "overlay/WindowOpacityFade.h"
#include "platform/CompositingManager.h"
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
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>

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

class CapsuleSwitchFrames : public ::testing::TestWithParam<bool> {
protected:
    bool withCompositing() const { return GetParam(); }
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
        m_panel.emplace(RecordingOverlayPanel::Dependencies{
            .clock = m_clock,
            .preferences = nullptr,
            .themes = {.builtInDefault = testing::shippedDefaultCapsuleTheme().definition, .selected = {}},
            .themeLibrary = {},
            .inputDeviceSettings = nullptr,
            .screens = &ScreenLayout::current,
            .focusedWindowFrame = {},
            // Views change at once: each look has one picture.
            .reduceMotion = true,
            .compositing = nullptr,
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

    // The capsule of the look shown now, on screen.
    QRect capsuleOnScreen() const
    {
        const std::optional<QRect> frame = m_panel->frameFor(m_panel->overlayState().mode());
        return m_panel->content().geometry().capsuleRect().translated(frame ? frame->topLeft() : QPoint()).toAlignedRect();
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
    std::optional<RecordingOverlayPanel> m_panel;
    QRect m_area;
    QList<QImage> m_frames;
};

TEST_P(CapsuleSwitchFrames, RecordingBecomesTranscribingWithoutAFrameInBetween)
{
    const std::optional<QRect> recordingFrame = m_panel->frameFor(OverlayMode::recording());
    const std::optional<QRect> transcribingFrame = m_panel->frameFor(OverlayMode::transcribing());
    ASSERT_TRUE(recordingFrame && transcribingFrame);
    // Wide enough for the compositing manager's shadows of either window.
    m_area = recordingFrame->united(*transcribingFrame).adjusted(-24, -24, 24, 24);
    QTest::qWait(300);
    const QImage before = settle();

    // A queue badge beside the recording: the transcribing capsule drops it.
    m_panel->apply(CapsuleLook{.kind = CapsuleLook::Kind::recording, .presentation = 1, .queueCount = 1});
    m_clock.advance(WindowOpacityFade::kDuration + milliseconds(1));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_panel->window()));
    QTest::qWait(300);
    const QImage recording = settle();
    expectWholeCapsule(recording, before, capsuleOnScreen(), "recording");

    m_frames.clear();
    m_panel->apply(CapsuleLook{.kind = CapsuleLook::Kind::transcribing, .presentation = 2, .durationSeconds = 4});
    settle();
    for (int turn = 0; turn < kLoopTurns; ++turn) {
        // Whatever the server sent back (exposures, the new size) has arrived.
        QThread::msleep(30);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        settle();
    }
    QTest::qWait(300);
    const QImage transcribing = settle();
    expectWholeCapsule(transcribing, before, capsuleOnScreen(), "transcribing");
    ASSERT_NE(transcribing, recording) << "the switch changed nothing on screen";

    // The two looks, to be looked at beside the program's other screens.
    const QString screenshots = testing::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(screenshots);
    recording.save(QStringLiteral("%1/capsule-switch-%2-recording.png").arg(screenshots, mode()));
    transcribing.save(QStringLiteral("%1/capsule-switch-%2-transcribing.png").arg(screenshots, mode()));

    int inBetween = 0;
    for (int index = 0; index < m_frames.size(); ++index) {
        if (m_frames[index] == recording || m_frames[index] == transcribing)
            continue;
        if (++inBetween == 1) {
            const QString path =
                QStringLiteral("%1/capsule-switch-%2-between-%3.png").arg(screenshots, mode()).arg(index);
            m_frames[index].save(path);
            ADD_FAILURE() << "frame " << index << " of " << m_frames.size()
                          << " is neither look (saved as " << path.toStdString() << ")";
        }
    }
    EXPECT_EQ(inBetween, 0) << inBetween << " of " << m_frames.size() << " frames showed neither look";
    std::cout << "[frames] " << mode().toStdString() << ": " << m_frames.size()
              << " grabbed and checked over " << kLoopTurns + 1 << " turns, " << inBetween << " in between\n";
}

INSTANTIATE_TEST_SUITE_P(Desktop, CapsuleSwitchFrames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return std::string(info.param ? "WithCompositingManager" : "WithoutCompositingManager");
                         });

} // namespace
} // namespace talvenor
