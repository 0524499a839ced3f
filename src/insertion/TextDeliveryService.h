/*
 * Gathers the parts that write, return, remove and re-select text behind one object, which owns
 * them as plain members and builds them all on the same service. Code that only inserts and
 * settles text can hold it as a TextInserter; the other operations are on this class alone. The
 * flow stands in the middle: it works with five of the parts and is in turn handed to write-back.
 */
#pragma once

#include "insertion/CopyAndReturnOutcome.h"
#include "insertion/InsertionResult.h"
#include "insertion/ReplyTargetSnapshot.h"
#include "insertion/TextContinuationRefresh.h"
#include "insertion/TextContinuityLeases.h"
#include "insertion/TextCopyAndReturn.h"
#include "insertion/TextDeliveryFlow.h"
#include "insertion/TextDeliveryRouting.h"
#include "insertion/TextInsertionIntent.h"
#include "insertion/TextInserter.h"
#include "insertion/TextInsertionRemoval.h"
#include "insertion/TextLiveFocus.h"
#include "insertion/TextReplacementSelection.h"
#include "insertion/TextResultAction.h"
#include "insertion/TextTargetReturn.h"
#include "insertion/TextWriteBack.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace talvenor {

class TextInsertionService;

// The delivery flows over one insertion service, as the recording pipeline and the result
// panel use them: automatic and live writes, write-back, copy-and-return, removal and
// replacement of inserted text, and the reply target. Lives no longer than its service.
// Main thread only.
class TextDeliveryService final : public QObject, public TextInserter {
    Q_OBJECT
public:
    explicit TextDeliveryService(TextInsertionService &service, QObject *parent = nullptr);

    // The const covers this object only; the service it returns can still be changed by the
    // caller.
    TextInsertionService &insertion() const { return m_service; }

    // The target is taken as a shared pointer by value, so it stays alive while the task is
    // suspended even if the caller drops its own.
    QCoro::Task<InsertionResult> insert(QString text, std::shared_ptr<TextInsertionTarget> target, bool isReplacing,
                                        bool isLive, TextInsertionIntent intent) override;
    QCoro::Task<bool> settlePredictedText(std::shared_ptr<TextInsertionTarget> target) override;
    TextResultAction writebackAvailability(const std::shared_ptr<TextInsertionTarget> &target, bool usesInsertedRange,
                                           const std::optional<QString> &expectedText, bool allowsInPlace);
    QCoro::Task<InsertionResult> returnAndWrite(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                QString expectedText);
    QCoro::Task<CopyAndReturnOutcome> copyAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                    bool restoresSelection);
    QCoro::Task<InsertionResult> removeInsertedText(std::shared_ptr<TextInsertionTarget> target);
    QCoro::Task<bool> prepareReplacementSelection(std::shared_ptr<TextInsertionTarget> target);
    bool isReplacementSelectionCurrent(const std::shared_ptr<TextInsertionTarget> &target);
    std::optional<ReplyTargetSnapshot> replyCaptureTarget(const std::shared_ptr<TextInsertionTarget> &target);

    // The parts, for callers and tests that need one step on its own.
    TextContinuityLeases &leases() { return m_leases; }
    // This is the very part the flow uses, not a copy, and the reference is valid only as long as
    // this object.
    TextDeliveryRouting &routing() { return m_routing; }
    TextLiveFocus &liveFocus() { return m_liveFocus; }
    TextContinuationRefresh &continuations() { return m_continuations; }
    TextTargetReturn &targetReturn() { return m_targetReturn; }

private:
    TextInsertionService &m_service;
    TextContinuityLeases m_leases;
    TextDeliveryRouting m_routing;
    TextLiveFocus m_liveFocus;
    TextContinuationRefresh m_continuations;
    TextTargetReturn m_targetReturn;
    // Holds references to the five parts above and must stay below them: members are built
    // downwards and destroyed upwards, so the flow goes before what it refers to.
    TextDeliveryFlow m_flow;
    // Built with m_flow, so it must stay below it for the same reason.
    TextWriteBack m_writeBack;
    TextCopyAndReturn m_copyAndReturn;
    TextInsertionRemoval m_removal;
    // Takes m_leases and m_liveFocus, so it must stay below both.
    TextReplacementSelection m_replacementSelection;
};

} // namespace talvenor
