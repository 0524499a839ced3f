/*
 * Wires the delivery parts together in one constructor and forwards each call to the part that
 * does the work. No decision is taken here: arguments are passed through, and a part's task is
 * handed back as it is, without a coroutine of this class in between. Write-back is given the same
 * flow object that insert uses, so both work on one set of parts.
 */
#include "insertion/TextDeliveryService.h"

namespace talvenor {

// Members are built in the order the header declares them, whatever the order written here, so a
// part handed to another must be declared before it. m_flow and m_replacementSelection receive the
// same leases and live focus objects, so a change made through one is there for the other.
TextDeliveryService::TextDeliveryService(TextInsertionService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_leases(service)
    , m_routing(service)
    , m_liveFocus(service)
    , m_continuations(service)
    , m_targetReturn(service)
    , m_flow(service, m_leases, m_routing, m_liveFocus, m_continuations, m_targetReturn)
    , m_writeBack(service, m_flow)
    , m_copyAndReturn(service)
    , m_removal(service)
    , m_replacementSelection(service, m_leases, m_liveFocus)
{
}

QCoro::Task<InsertionResult> TextDeliveryService::insert(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                         bool isReplacing, bool isLive, TextInsertionIntent intent)
{
    return m_flow.insert(std::move(text), std::move(target), isReplacing, isLive, intent);
}

QCoro::Task<bool> TextDeliveryService::settlePredictedText(std::shared_ptr<TextInsertionTarget> target)
{
    return m_leases.settleLease(std::move(target));
}

TextResultAction TextDeliveryService::writebackAvailability(const std::shared_ptr<TextInsertionTarget> &target,
                                                            bool usesInsertedRange,
                                                            const std::optional<QString> &expectedText,
                                                            bool allowsInPlace)
{
    // The answer comes directly and not through a task, so it holds for the moment of the call
    // only.
    return m_writeBack.writebackAvailability(target, usesInsertedRange, expectedText, allowsInPlace);
}

QCoro::Task<InsertionResult> TextDeliveryService::returnAndWrite(QString text,
                                                                 std::shared_ptr<TextInsertionTarget> target,
                                                                 QString expectedText)
{
    return m_writeBack.returnAndWrite(std::move(text), std::move(target), std::move(expectedText));
}

QCoro::Task<CopyAndReturnOutcome> TextDeliveryService::copyAndReturn(QString text,
                                                                     std::shared_ptr<TextInsertionTarget> target,
                                                                     bool restoresSelection)
{
    return m_copyAndReturn.copyAndReturn(std::move(text), std::move(target), restoresSelection);
}

QCoro::Task<InsertionResult> TextDeliveryService::removeInsertedText(std::shared_ptr<TextInsertionTarget> target)
{
    return m_removal.removeInsertedText(std::move(target));
}

QCoro::Task<bool> TextDeliveryService::prepareReplacementSelection(std::shared_ptr<TextInsertionTarget> target)
{
    return m_replacementSelection.prepareReplacementSelection(std::move(target));
}

bool TextDeliveryService::isReplacementSelectionCurrent(const std::shared_ptr<TextInsertionTarget> &target)
{
    return m_replacementSelection.isReplacementSelectionCurrent(target);
}

std::optional<ReplyTargetSnapshot> TextDeliveryService::replyCaptureTarget(
    const std::shared_ptr<TextInsertionTarget> &target)
{
    // Passes a raw pointer, so the call itself takes no share in owning the target; an empty
    // target arrives there as null.
    return ReplyTargetSnapshot::capture(m_service, target.get());
}

} // namespace talvenor
