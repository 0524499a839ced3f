#pragma once

#include "postprocess/FinalEnhancementResult.h"
#include "transports/RequestContext.h"
#include "transports/TextDeltaStream.h"

#include <QString>
#include <QUuid>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace talvenor {

class Clock;
class FinalEnhancementRun;

// Runs the final enhancement of one dictation at most once. The first perform starts it, times
// it and reports its outcome in one completion line; every later perform is a duplicate attempt:
// it reports the violation, waits for the same enhancement and gets the same result. The gate
// never fails: an enhancement that ends with an error (cancellation included) delivers the
// transcript with the disposition `failed`. One gate per dictation, never reset. Main thread.
class FinalEnhancementGate {
public:
    // The enhancement itself; it gets the context to send its requests with, whose cancellation
    // follows every waiting caller's.
    using Operation = std::function<QCoro::Task<TextResult>(RequestContext context)>;
    using Diagnostic = std::function<void(const QString &line)>;

    // `modelID` names the language model in log lines ("none" without one). `clock` must
    // outlive the enhancement.
    FinalEnhancementGate(QUuid sessionID, QString modelID, Diagnostic diagnostic, Clock &clock);
    ~FinalEnhancementGate();
    FinalEnhancementGate(const FinalEnhancementGate &) = delete;
    FinalEnhancementGate &operator=(const FinalEnhancementGate &) = delete;

    // `input` is the transcript the operation enhances. Cancelling `context` while this call
    // waits cancels the shared enhancement; its time-out override reaches the operation of the
    // call that starts it.
    QCoro::Task<FinalEnhancementInvocation> perform(QString input, Operation operation, RequestContext context = {});

    bool hasStarted() const { return m_run != nullptr; }

private:
    QString lineHead(const char *event) const;

    QUuid m_sessionID;
    QString m_modelID;
    Diagnostic m_diagnostic;
    Clock &m_clock;
    std::shared_ptr<FinalEnhancementRun> m_run; // set by the first perform, then kept
};

namespace finalEnhancement {

// Whether the coordinator runs the final enhancement: every flag set and `text` not blank.
bool trimmedNonEmpty(bool isEnabled, bool isLanguageAvailable, const QString &text, bool isPending);

} // namespace finalEnhancement
} // namespace talvenor
