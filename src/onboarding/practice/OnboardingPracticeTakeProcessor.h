#pragma once

#include "onboarding/practice/OnboardingPracticeError.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "postprocess/RecordingProcessingMode.h"
#include "transports/MultimodalService.h"
#include "transports/RequestContext.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

namespace talvenor {

// What a processed take produced: what the speech service heard, trimmed, and the text after the
// page's post-processing.
struct OnboardingPracticeOutcome {
    QString rawTranscript;
    QString result;
};

// A failed take: one of the practice's own errors, or a cloud error's description.
using OnboardingPracticeFailure = std::variant<OnboardingPracticeError, QString>;
using OnboardingPracticeProcessingResult = std::variant<OnboardingPracticeOutcome, OnboardingPracticeFailure>;

// A finished practice take through the product's own road: the speech request (unless a realtime
// recognition already heard it) and the post-processing its page shows, the AI cleanup, the
// translate command or the glossary's protected numerals. Nothing is written into another
// application and no history row is made. Main thread.
class OnboardingPracticeTakeProcessor {
public:
    struct Dependencies {
        // Each take gets a client of its own.
        MultimodalService::Dependencies service;
        // The cleanup instruction: the active base instruction, or the moderate template when
        // AI enhancement is off.
        std::function<QString()> cleanupInstruction;
        std::function<QStringList()> glossaryTerms;
        // Whether the managed route accepts an instruction with the audio is never asked here.
    };

    explicit OnboardingPracticeTakeProcessor(Dependencies dependencies);

    static RecordingProcessingMode processingMode(OnboardingPracticeKind kind, const MultimodalConfig &config,
                                                  bool languageConfigured);

    // `cancellation`, when given, aborts the speech request once cancelled.
    QCoro::Task<OnboardingPracticeProcessingResult> finishTake(OnboardingPracticeTake take,
                                                               std::optional<QString> realtimeText,
                                                               std::shared_ptr<CancellationFlag> cancellation = nullptr);

    // Processes `take` and answers `service` when done; the service drops an answer whose take
    // was cancelled or superseded. The processor must outlive the processing.
    void process(OnboardingPracticeService &service, OnboardingPracticeTake take);
    // The take of `generation` answers no more, and its speech request, if under way, is
    // aborted.
    void cancel(const QUuid &generation);

private:
    static QCoro::Task<> runTake(QPointer<OnboardingPracticeService> service, OnboardingPracticeTakeProcessor *self,
                                 OnboardingPracticeTake take);
    QString normalizedNumerals(const QString &text, const MultimodalConfig &config, const QStringList &protectedTerms) const;

    // Whether `generation` was cancelled; forgets it, since each take ends once.
    bool takeCancelled(const QUuid &generation);

    Dependencies m_dependencies;
    QSet<QUuid> m_cancelled;
    // The cancellation of each take being processed.
    QHash<QUuid, std::shared_ptr<CancellationFlag>> m_running;
};

} // namespace talvenor
