/*
 * Builds a complete Dictation on fakes and hands the tests the controls at both ends: microphone,
 * clock and processor going in, capsule, preview, log and insertion coming out. The constructor
 * wires the fakes into the dependencies and mirrors the controller's signals into plain members
 * that a test can compare. The helpers build on one another, from starting a capture through
 * recording a take to having it processed or typed live. Time and events move separately: timers
 * fire when m_clock is advanced, while posted work needs settle() or waitUntil() to run the event
 * loop.
 */
#pragma once

// A whole dictation (controller, queue and both presenters) over a scripted microphone, capsule,
// processing and insertion, on a manual clock.
#include "dictation/assembly/Dictation.h"
#include "dictation/capture/DictationController.h"
#include "dictation/processing/DictationQueue.h"
#include "dictation/take/DictationRun.h"
#include "insertion/TextInsertionTarget.h"
#include "session/LiveTyping.h"
#include "dictation/TestPresenters.h"
#include "session/ScriptedInserter.h"
#include "session/SessionFakes.h"
#include "support/ManualClock.h"

#include <QCoreApplication>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {

using testing::FakeCapsule;
using testing::FakeCaptureSource;
using testing::FakeProcessor;

class DictationTest : public ::testing::Test {
protected:
    DictationTest()
    {
        // Comes before the dependencies, which take this object's capsule and results. The seed is
        // read through the lambda on each draw, so a test can set m_waitSeed after construction.
        m_presenters = std::make_unique<talvenor::testing::TestPresenters>(talvenor::testing::TestPresenters::Views{
            .capsule = m_capsule,
            .clock = m_clock,
            .capture = m_capture,
            .drawWaitSeed = [this] { return m_waitSeed; }});
        Dictation::Dependencies dependencies{m_capture, m_clock, m_presenters->capsule, m_presenters->results,
                                             m_processor, m_settings.settings};
        // These lambdas read the members when called, so a test can flip m_permitted or m_whisper
        // halfway through.
        dependencies.refreshRequiredPermissions = [this] { return m_permitted; };
        dependencies.isWhisperModeEnabled = [this] { return m_whisper; };
        // Each capture gets a target of its own, and the extra shared pointer keeps it alive so a
        // test can still ask whether it was cancelled.
        dependencies.captureTarget = [this] {
            auto target = std::make_shared<TextInsertionTarget>(TextInsertionTarget::Capture{});
            m_targets.push_back(target);
            return target;
        };
        dependencies.log = [this](const QString &line) { m_log.append(line); };
        dependencies.preparation = &m_preparation;
        dependencies.liveInserter = &m_inserter;
        dependencies.waveformSamples = m_capsule.waveformSamples();
        m_capture.clock = &m_clock;
        m_dictation = std::make_unique<Dictation>(std::move(dependencies));
        // From here on the raw pointers borrow from m_dictation and m_presenters and stay valid as
        // long as those two are not replaced.
        m_controller = &m_dictation->controller();
        m_queue = &m_dictation->queue();
        m_presenter = &m_presenters->capsule;
        m_results = &m_presenters->results;
        m_preview.follow(m_presenters->results);
        QObject::connect(m_controller, &DictationController::levelChanged,
                         [this](float level, MonotonicTime) { m_capsule.levels.push_back(level); });
        QObject::connect(m_controller, &RecordingSessionCoordinator::permissionSettingsRequested,
                         [this] { ++m_settingsRoutes; });
        QObject::connect(m_controller, &RecordingSessionCoordinator::stateChanged, [this](const AppState &state) {
            m_state = state;
            m_states.append(state.logDescription());
        });
        QObject::connect(m_controller, &RecordingSessionCoordinator::recordingDurationChanged,
                         [this](const QString &text) { m_durations.append(text); });
    }

    // Runs the event loop for up to 5000 ms of real time. The manual clock stands still meanwhile,
    // so a condition that needs a timer to fire has to be preceded by an advance.
    static bool waitUntil(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }
    static void settle() { QCoreApplication::processEvents(); }

    // A recording whose microphone is up.
    void startCaptured()
    {
        m_controller->startRecording();
        m_capture.finishStart();
        // A failed ASSERT returns from this helper alone, which is why tests wrap the call in
        // ASSERT_NO_FATAL_FAILURE when they must not go on.
        ASSERT_TRUE(waitUntil([this] { return m_controller->hasAudioRecorder(); }));
    }

    // One whole dictation: start, `seconds` of audio at `level`, stop.
    void record(double seconds, float level = 0.2f)
    {
        startCaptured();
        m_capture.capture(seconds, level);
        settle();
        m_controller->stopRecording();
        settle();
    }

    // One take queued and taken for processing, waiting on the language model when `aiWait`.
    QUuid processOneTake(bool aiWait)
    {
        record(1.0);
        // Compares with exactly one session, so the helper suits the first processed take of a
        // test. If none arrives it returns a null id, which the caller has to check.
        if (!waitUntil([this] { return m_processor.sessions.size() == 1; }))
            return {};
        m_processor.runs[0]->beginWait(aiWait);
        return m_processor.sessions[0].id;
    }

    // Gives one entry per wait shown. A wait without a message key, such as one carrying a stage,
    // becomes "-", so positions still match m_capsule.waits.
    QStringList waitKeys() const
    {
        QStringList keys;
        for (const auto &wait : m_capsule.waits)
            keys.append(wait.messageKey.value_or(QStringLiteral("-")));
        return keys;
    }

    // The filter matches substrings, so this counts the log lines containing `line`, not just
    // those equal to it.
    int logCount(const QString &line) const { return int(m_log.filter(line).size()); }

    // In 10 ms steps, so a task resumed by a fired timer starts its next wait at that step.
    void advanceStepwise(std::chrono::milliseconds duration)
    {
        // A duration that is not a multiple of 10 ms is rounded up: 25 ms takes three steps and
        // moves the clock by 30 ms.
        for (auto passed = std::chrono::milliseconds(0); passed < duration; passed += std::chrono::milliseconds(10)) {
            m_clock.advance(std::chrono::milliseconds(10));
            // One pass may post further events, so several passes let a resumed task arm its next
            // timer before the clock moves again.
            for (int i = 0; i < 5; ++i)
                settle();
        }
    }

    // A take with live typing queued and taken for processing, its field refusing every write
    // for now, and typing of `text` started.
    std::shared_ptr<LiveTranscriptionDeliveryState> typeLiveAfterTheStop(const QString &text)
    {
        // Set before recording, so that the take is prepared with live typing.
        m_preparation.live = true;
        m_inserter.script = std::deque<InsertionResult>(50, InsertionResult::retryable);
        record(1.0);
        if (!waitUntil([this] { return m_processor.sessions.size() == 1; }))
            return nullptr;
        auto live = m_preparation.states[0];
        // The text has to be in place before delivery starts, because the first write is tried
        // during the settle() below.
        live->recognizedText = text;
        m_dictation->liveTyping().startDelivery(live);
        settle();
        return live;
    }

    // Order matters here: m_clock precedes m_inserter, which is built from it, and the fakes and
    // lists precede m_presenters and m_dictation. Destruction runs backwards, so the dictation
    // goes first, while everything it refers to still exists.
    FakeCaptureSource m_capture;
    testing::ManualClock m_clock;
    testing::FakeCapturePreparation m_preparation;
    testing::ScriptedInserter m_inserter{m_clock};
    testing::FakeRecoveryPreview m_preview;
    FakeCapsule m_capsule;
    FakeProcessor m_processor;
    testing::ScratchDictationSettings m_settings;
    bool m_permitted = true;
    bool m_whisper = false;
    // Constant unless a test changes it, which lets the waiting tests expect fixed message keys.
    quint64 m_waitSeed = 0;
    int m_settingsRoutes = 0;
    AppState m_state;
    QStringList m_states;
    QStringList m_durations;
    QStringList m_log;
    std::vector<std::shared_ptr<TextInsertionTarget>> m_targets;
    std::unique_ptr<talvenor::testing::TestPresenters> m_presenters;
    std::unique_ptr<Dictation> m_dictation;
    DictationController *m_controller = nullptr;
    DictationQueue *m_queue = nullptr;
    CapsulePresenter *m_presenter = nullptr;
    ResultPresenter *m_results = nullptr;
};

} // namespace talvenor
