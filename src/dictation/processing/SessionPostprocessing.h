#pragma once

#include "dictation/processing/NumeralNormalizationStep.h"
#include "dictation/processing/SpeechRequestOutcome.h"
#include "postprocess/PostprocessDecision.h"
#include "postprocess/VoiceCommandSettings.h"
#include "transports/RequestContext.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace talvenor {

class DictationRun;
class DictationSettings;
class MultimodalService;
class PreferenceStore;
class ReplyCommandHandler;
struct ReplyAssistantIntent;
class TranscriptionEnhancementProcessor;
class VoiceCommandPostProcessor;
struct SessionProcessingState;

// The middle of a queued session's processing: turns its speech outcome into the one text that
// is delivered. Exactly one branch runs: the plain request that replaces an empty prompted
// answer, a translate or explain command, a separate enhancement, or nothing; all of them end in
// the numeral step and the rule that decides whether a command's text may replace what the
// dictation wrote. A reply command goes to the reply assistant instead, which takes the session
// (no text is delivered); without one it is delivered as plain dictation, with a line saying so.
// A segmented session's requests share the scheduler of its speech segments. Main thread; the
// caller keeps every collaborator alive until the run ends.
class SessionPostprocessing {
public:
    struct Dependencies {
        MultimodalService &service; // the plain request after an empty prompted answer
        VoiceCommandPostProcessor &voiceCommands;
        TranscriptionEnhancementProcessor &enhancer;
        const PreferenceStore &sharedPreferences; // the stored trigger phrases
        DictationRun *run; // where the waiting stages and live typing are reported; may be null
        const DictationSettings &settings;                 // the command switches
        const NumeralNormalizationStep &numerals;
        std::function<void(const QString &)> log;
        // The reply assistant of the dictation; null (or empty) where there is none.
        std::function<ReplyCommandHandler *()> replyAssistant = {};
    };

    // What the tail of every branch starts from.
    struct BranchText {
        QString text;
        PostprocessAction action = PostprocessAction::none;
        bool shouldReplaceInsertedText = false;
    };

    explicit SessionPostprocessing(Dependencies dependencies);

    // Fills the transcript, the enhancement bookkeeping and the history mode of `state`, and
    // returns the text to deliver; nothing when the run was cancelled on the way or the reply
    // assistant took the session (it has run its first draft by then).
    QCoro::Task<std::optional<QString>> run(SessionProcessingState &state, SpeechRequestOutcome outcome,
                                            RequestContext context) const;

    // The text a branch hands on once the numeral step ran: a result that asks to replace the
    // dictated text is kept only when its action is switched on; otherwise `before` stays.
    static QString directInsertText(const QString &before, const NormalizedTranscript &normalized,
                                    bool isActionEnabled);
    // "[App] postprocess_branch=unavailable branch=… reason=…".
    static QString unavailableBranchLine(const QString &branch);

private:
    // A session typed live while speaking first types the rest of its final transcript, and a
    // recovery preview of its field shows that transcript.
    QCoro::Task<> catchUpLiveTyping(const SessionProcessingState &state) const;
    QCoro::Task<> runInlineFallback(SessionProcessingState &state, RequestContext context) const;
    QCoro::Task<BranchText> runVoiceCommand(const SessionProcessingState &state, const VoiceCommandMatch &command,
                                            const VoiceCommandSettings &settings, RequestContext context) const;
    // A segmented session's command or enhancement, its requests queued beside its segments;
    // nothing when the reply assistant took the session.
    QCoro::Task<std::optional<BranchText>> runAccelerated(SessionProcessingState &state, const std::optional<VoiceCommandMatch> &command,
                                           const VoiceCommandSettings &settings, RequestContext context) const;
    QCoro::Task<BranchText> runEnhancement(SessionProcessingState &state, bool hasCommand,
                                           RequestContext context) const;
    // Hands the reply command to the reply assistant and waits for its first draft.
    QCoro::Task<> runReplyAssistant(ReplyCommandHandler &assistant, const SessionProcessingState &state,
                                    const ReplyAssistantIntent &intent) const;
    QString applyTail(const SessionProcessingState &state, const BranchText &branch) const;
    void logSkippedCommand(bool hasCommand) const;

    Dependencies m_dependencies;
};

} // namespace talvenor
