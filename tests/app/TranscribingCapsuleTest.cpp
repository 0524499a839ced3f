#include "app/OverlayRecordingCapsule.h"
#include "core/AppLanguage.h"
#include "dictation/Dictation.h"
#include "dictation/DictationController.h"
#include "dictation/DictationPresenter.h"
#include "overlay/OverlayTestSupport.h"
#include "overlay/RecordingOverlayPanel.h"
#include "session/SessionFakes.h"
#include "support/ManualClock.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using std::chrono::milliseconds;

// The dictation drives the real overlay panel through the program's capsule, with the real
// English string tables and a clock the test moves.
class TranscribingCapsuleTest : public ::testing::Test {
protected:
    TranscribingCapsuleTest()
    {
        Dictation::Dependencies dependencies{m_capture, m_clock, m_capsule, m_processor, m_settings.settings};
        dependencies.drawWaitSeed = [] { return quint64(0); };
        m_capture.clock = &m_clock;
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        QObject::connect(&m_dictation->controller(), &RecordingSessionCoordinator::stateChanged,
                         [this](const AppState &state) { m_state = state; });
    }

    // One 4-second take recorded, queued and taken for processing; its id, or null.
    QUuid processOneTake()
    {
        m_dictation->controller().startRecording();
        m_capture.finishStart();
        if (!QTest::qWaitFor([this] { return m_dictation->controller().hasAudioRecorder(); }, 5000))
            return {};
        m_capture.capture(4.0, 0.2f);
        QCoreApplication::processEvents();
        m_dictation->controller().stopRecording();
        if (!QTest::qWaitFor([this] { return m_processor.sessions.size() == 1; }, 5000))
            return {};
        return m_processor.sessions[0].id;
    }

    testing::RealStringTables m_strings{AppLanguage::en};
    testing::FakeCaptureSource m_capture;
    testing::ManualClock m_clock;
    RecordingOverlayPanel m_panel{&m_clock};
    OverlayRecordingCapsule m_capsule{[this]() -> RecordingOverlayPanel & { return m_panel; }};
    testing::FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    AppState m_state;
    std::unique_ptr<Dictation> m_dictation;
};

TEST_F(TranscribingCapsuleTest, CapsuleShowsTheRotatingWaitingMessagesAndThenTheStage)
{
    const QUuid id = processOneTake();
    ASSERT_FALSE(id.isNull());
    m_dictation->presenter().beginProcessingWait(id, true);
    EXPECT_TRUE(m_panel.isVisible());
    EXPECT_TRUE(m_panel.isTranscribing());
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcribing 4 s"));

    // Seed 0 orders the first cycle 2, 5, 0, …: a message from 5 s after queuing, then every 3 s.
    m_clock.advance(milliseconds(4990));
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcribing 4 s"));
    m_clock.advance(milliseconds(10));
    EXPECT_EQ(m_panel.text(), localizedString(QStringLiteral("overlay.wait.rotation.2")));
    EXPECT_EQ(m_panel.text(), QStringLiteral("Polishing your words"));
    m_clock.advance(milliseconds(3000));
    EXPECT_EQ(m_panel.text(), QStringLiteral("Almost there"));
    m_clock.advance(milliseconds(3000));
    EXPECT_EQ(m_panel.text(), QStringLiteral("Thinking it over"));

    m_dictation->presenter().updateWaitStage(QualityWaitStage::inserting, id);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Inserting text"));
    m_clock.advance(milliseconds(30000));
    EXPECT_EQ(m_panel.text(), QStringLiteral("Inserting text")) << "the rotation does not resume";
}

TEST_F(TranscribingCapsuleTest, SessionWithoutLanguageModelWaitKeepsThePlainLine)
{
    const QUuid id = processOneTake();
    ASSERT_FALSE(id.isNull());
    m_dictation->presenter().beginProcessingWait(id, false);
    m_clock.advance(milliseconds(20000));
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcribing 4 s"));
}

TEST_F(TranscribingCapsuleTest, ClickOnTheCapsuleCancelsTheQueue)
{
    const QUuid id = processOneTake();
    ASSERT_FALSE(id.isNull());
    m_dictation->presenter().beginProcessingWait(id, true);
    m_clock.advance(milliseconds(5000));
    QWidget *window = testing::overlayWindow();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_processor.cancels == 1; }, 5000)) << "the dictation cancels on its next turn";
    EXPECT_FALSE(m_panel.isVisible());
    m_clock.advance(milliseconds(30000));
    EXPECT_FALSE(m_panel.isVisible()) << "no waiting message brings the capsule back";
}

TEST_F(TranscribingCapsuleTest, ProgressAndTheEndingLooksReachThePanel)
{
    RecordingCapsule &capsule = m_capsule;
    capsule.showTranscribing(2.0, {});
    m_clock.advance(milliseconds(1000));
    EXPECT_GT(m_panel.transcriptionProgress(), 0.0);
    capsule.beginStreamingProgress();
    EXPECT_DOUBLE_EQ(m_panel.transcriptionProgress(), 0.6);
    capsule.advanceStreamingProgress();
    EXPECT_GT(m_panel.transcriptionProgress(), 0.6);
    capsule.finishProgress();
    EXPECT_EQ(m_panel.transcriptionProgress(), 1.0);
    EXPECT_FALSE(m_panel.isProgressTimerActive());

    int taps = 0;
    capsule.showCompleted(QStringLiteral("Copied"), [&taps] { ++taps; });
    EXPECT_EQ(m_panel.look(), RecordingOverlayPanel::Look::completed);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Copied"));
    int retries = 0;
    capsule.showFailed(std::nullopt, [&retries] { ++retries; });
    EXPECT_EQ(m_panel.look(), RecordingOverlayPanel::Look::failed);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Transcription failed"));
    QWidget *window = testing::overlayWindow();
    ASSERT_NE(window, nullptr);
    QTest::mouseClick(window, Qt::LeftButton);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(capsule.hasTransientFeedback());

    int opens = 0;
    capsule.showPendingResults(2, [&opens] { ++opens; });
    EXPECT_EQ(m_panel.look(), RecordingOverlayPanel::Look::pendingResults);
    EXPECT_EQ(m_panel.text(), QStringLiteral("Results waiting: 2"));
    EXPECT_FALSE(capsule.hasTransientFeedback()) << "the count stays until replaced";
    QTest::mouseClick(window, Qt::LeftButton);
    EXPECT_EQ(opens, 1);
}

} // namespace
} // namespace talvenor
