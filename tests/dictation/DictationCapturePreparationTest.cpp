/*
 * Checks how a recording's capture is prepared: whether it gets a segmentation session, whether
 * its text is typed live, which model configuration it carries and whether a vocabulary sync runs.
 * A test sets m_config, calls prepare() and compares the returned setup with the registry, the
 * target and the sync counter on the fixture. The configuration is read through a lambda on the
 * fixture, so a change to m_config counts if it comes before prepare(). Sessions started by
 * prepare() are remembered and cancelled when the fixture goes.
 */
#include "dictation/capture/DictationCapturePreparation.h"

#include "DictationConfigs.h"
#include "core/DebugLogger.h"
#include "dictation/TestPresenters.h"
#include "dictation/assembly/Dictation.h"
#include "dictation/processing/AccelerationSessionRegistry.h"
#include "dictation/take/SessionModelConfiguration.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/PreferenceStore.h"
#include "platform/TextInputInteractionClock.h"
#include "segmentation/AccelerationScheduler.h"
#include "segmentation/AccelerationSettings.h"
#include "segmentation/SegmentationPreferenceKeys.h"
#include "session/LiveTranscriptionDeliveryState.h"
#include "session/LiveTyping.h"
#include "session/SessionFakes.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

namespace configs = testing::dictationConfigs;

class DictationCapturePreparationTest : public ::testing::Test {
protected:
    DictationCapturePreparationTest()
    {
        // The presenters come first: the dictation's dependencies below take the capsule and
        // result presenters out of this object.
        m_presenters = std::make_unique<talvenor::testing::TestPresenters>(
            talvenor::testing::TestPresenters::Views{.capsule = m_capsule, .clock = m_clock, .capture = m_capture});
        Dictation::Dependencies dependencies{m_capture, m_clock, m_presenters->capsule, m_presenters->results,
                                             m_processor, m_settings.settings};
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        // The voice detector factory answers with an error, so sessions start without a model
        // file. The lambdas on this fixture read m_config and m_enhancement when they are called,
        // which lets a test change them after construction.
        m_preparation = std::make_unique<DictationCapturePreparation>(DictationCapturePreparation::Dependencies{
            {m_scheduler, m_clock, m_logger,
             [] { return VoiceDetectorCreation(VoiceDetectorError(InferenceError{QStringLiteral("no model")})); },
             QStringLiteral("test.segmentation"), {}},
            m_registry,
            m_accelerationSettings,
            m_standard,
            m_interactions,
            [this] { return m_config; },
            [this] { return m_enhancement; },
            [] { return QStringList{QStringLiteral("Talvenor")}; },
            [] { return std::optional<ManagedEntitlement>(); },
            [this] { ++m_vocabularySyncs; },
            [](std::vector<float>, QStringList, MultimodalConfig, RequestContext) -> QCoro::Task<TextResult> {
                co_return TextResult(QStringLiteral("text"));
            },
            [] { return false; },
            [this](const QString &line) { m_log.append(line); },
        });
    }

    // Cancels what prepare() started, before the members go. A test may already have cancelled its
    // own session, so the same id can reach cancel() a second time and must do no harm.
    ~DictationCapturePreparationTest() override
    {
        for (const QUuid &id : m_ids)
            m_preparation->cancel(id, std::nullopt);
        // Delivers events already posted while the members they may touch still exist.
        QCoreApplication::processEvents();
    }

    // Writes the mode to the preference store, since the acceleration settings read from that
    // store and not from an argument. Without a target, m_target becomes null and is passed on as
    // such.
    RecordingCaptureSetup prepare(TextDisplayMode mode, bool withTarget)
    {
        m_standard.setValue(QLatin1String(segmentationkeys::kTextDisplayMode), kTextDisplayModeTable.text(mode));
        m_target = withTarget ? std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{}) : nullptr;
        RecordingCaptureSetup setup = m_preparation->prepare(m_dictation->liveTyping(), m_target);
        // A setup that is not segmented has no id and leaves nothing for the destructor to cancel.
        if (setup.accelerationID)
            m_ids.push_back(*setup.accelerationID);
        return setup;
    }

    // Puts the setup's model configuration into a queued session and reads it back, so the
    // comparison covers what a processor would get from the queue.
    static MultimodalConfig captured(const RecordingCaptureSetup &setup)
    {
        QueuedRecordingSession session;
        session.modelConfiguration = setup.modelConfiguration;
        return SessionModelConfiguration::of(session);
    }

    // Declaration order matters: the store needs the folder, the acceleration settings need the
    // store and the scheduler needs the clock. Destruction runs backwards, so the preparation and
    // the dictation go before the registry, scheduler and clock they were built on.
    testing::ManualClock m_clock;
    QTemporaryDir m_folder;
    PreferenceStore m_standard{m_folder.filePath("standard.json")};
    AccelerationSettings m_accelerationSettings{m_standard};
    AccelerationScheduler m_scheduler{m_clock};
    DebugLogger m_logger;
    AccelerationSessionRegistry m_registry;
    TextInputInteractionClock m_interactions;
    testing::FakeCaptureSource m_capture;
    testing::FakeCapsule m_capsule;
    testing::FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    std::unique_ptr<talvenor::testing::TestPresenters> m_presenters;
    std::unique_ptr<Dictation> m_dictation;
    std::unique_ptr<DictationCapturePreparation> m_preparation;
    MultimodalConfig m_config = configs::dashScopeNative(true);
    bool m_enhancement = true;
    int m_vocabularySyncs = 0;
    QStringList m_log;
    std::shared_ptr<TextInsertionTarget> m_target;
    std::vector<QUuid> m_ids;
};

// With a prompted speech model there is no session, no sample sink and no live delivery, even
// though mode and target would allow live typing. The configuration is still captured with the
// setup.
TEST_F(DictationCapturePreparationTest, PromptedRecordingIsNotSegmented)
{
    m_config = configs::gemini();
    const RecordingCaptureSetup setup = prepare(TextDisplayMode::whileSpeaking, true);
    EXPECT_EQ(setup.accelerationID, std::nullopt);
    EXPECT_FALSE(setup.appendSamples);
    EXPECT_EQ(setup.liveDelivery, nullptr);
    EXPECT_EQ(captured(setup), configs::gemini());
    EXPECT_TRUE(m_registry.isEmpty());
}

TEST_F(DictationCapturePreparationTest, NativeRecognitionIsSegmentedAndTypedLiveWhileSpeakingWithATarget)
{
    // The user typed before the take: the target carries the reading taken at its start.
    m_interactions.recordUserActivity();
    m_interactions.recordUserActivity();
    const RecordingCaptureSetup setup = prepare(TextDisplayMode::whileSpeaking, true);
    ASSERT_TRUE(setup.accelerationID.has_value());
    ASSERT_NE(m_registry.find(*setup.accelerationID), nullptr);
    EXPECT_TRUE(setup.appendSamples);
    EXPECT_EQ(setup.textDisplayMode, TextDisplayMode::whileSpeaking);
    EXPECT_FALSE(setup.characterByCharacterEnabled);
    EXPECT_EQ(captured(setup), configs::dashScopeNative(true));
    ASSERT_NE(setup.liveDelivery, nullptr);
    EXPECT_EQ(setup.liveDelivery->target, m_target);
    EXPECT_TRUE(setup.liveDelivery->deliveryTask->isRunning()) << "the segment reader runs";
    // Two recorded activities before prepare() make the reading 2.
    EXPECT_EQ(m_target->liveInteractionGeneration, 2);
    EXPECT_EQ(m_vocabularySyncs, 0);

    // Cancelling drops the session from the registry and ends the reader.
    m_preparation->cancel(setup.accelerationID, std::nullopt);
    EXPECT_EQ(m_registry.find(*setup.accelerationID), nullptr);
    // The reader ends through the event loop, not inside cancel(), so a few passes are needed
    // before the check. The setup still shares the delivery state, which is why it can be asked
    // after the cancellation.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(setup.liveDelivery->deliveryTask->isRunning());
}

// Live typing needs both the while-speaking mode and a target; each half of the test takes one of
// them away. Segmentation does not depend on either, so the session id is there both times.
TEST_F(DictationCapturePreparationTest, NoLiveTypingAfterRecordingOrWithoutATarget)
{
    const RecordingCaptureSetup afterRecording = prepare(TextDisplayMode::afterRecording, true);
    EXPECT_TRUE(afterRecording.accelerationID.has_value());
    EXPECT_EQ(afterRecording.liveDelivery, nullptr);

    const RecordingCaptureSetup withoutTarget = prepare(TextDisplayMode::whileSpeaking, false);
    EXPECT_TRUE(withoutTarget.accelerationID.has_value());
    EXPECT_EQ(withoutTarget.liveDelivery, nullptr);
}

// One prepare() on a realtime model asks for exactly one sync, where the native model above asks
// for none.
TEST_F(DictationCapturePreparationTest, RealtimeRecognitionSyncsItsVocabulary)
{
    m_config = configs::realtime(false);
    prepare(TextDisplayMode::afterRecording, false);
    EXPECT_EQ(m_vocabularySyncs, 1);
}

} // namespace
} // namespace talvenor
