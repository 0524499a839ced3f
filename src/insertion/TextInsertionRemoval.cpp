/*
 * Deletes the span a target recorded as its inserted text by selecting it, writing an empty string
 * over it and reading the field back. removeInsertedText handles what surrounds the edit: a
 * pending capture, a continuity lease and the service's delivering flag, which keeps two
 * deliveries from overlapping. remove makes the edit itself and has the service record the result
 * on the target and others on the same field.
 */
#include "insertion/TextInsertionRemoval.h"

#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"
#include "insertion/TextRangeEdits.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace talvenor {

TextInsertionRemoval::TextInsertionRemoval(TextInsertionService &service, QObject *parent)
    : QObject(parent)
    , m_service(service)
{
}

QCoro::Task<InsertionResult> TextInsertionRemoval::removeInsertedText(std::shared_ptr<TextInsertionTarget> target)
{
    if (!target)
        co_return InsertionResult::notInserted;
    QPointer<TextInsertionRemoval> self(this);
    if (target->isCapturePending()) {
        co_await qCoro(target.get(), &TextInsertionTarget::captureSettled);
        if (!self)
            co_return InsertionResult::notInserted;
    }
    // Removing text the field may not hold yet could delete the user's own.
    if (target->continuityLease) {
        m_service.log(*target, QStringLiteral("lease=unrecovered removal_blocked=true"));
        co_return InsertionResult::provisional;
    }
    if (m_service.isDelivering())
        co_return InsertionResult::notInserted;
    m_service.setDelivering(true);
    const InsertionResult result = co_await remove(target);
    // Still in flight here means remove gave up on an unsupported write; a verified or uncertain
    // state stays as it is.
    if (target->writeState == TextWriteState::inFlight)
        target->writeState = TextWriteState::idle;
    if (self)
        m_service.setDelivering(false);
    co_return result;
}

QCoro::Task<InsertionResult> TextInsertionRemoval::remove(std::shared_ptr<TextInsertionTarget> target)
{
    TextInsertionBackend &backend = m_service.backend();
    // The text expected afterwards: "Hello world" with the inserted range {5, 6} gives "Hello".
    const std::optional<QString> shortened = target->baseline && target->insertedRange
        ? replaceUTF16Range(*target->baseline, *target->insertedRange, QString())
        : std::nullopt;
    if (!m_service.isTargetWritable(*target) || !target->baseline
        || !m_service.fieldShows(target->element, *target->baseline) || !shortened)
        co_return target->deliveryUncertain ? InsertionResult::uncertain : InsertionResult::notInserted;
    const QString baseline = *target->baseline;
    const TextRange inserted = *target->insertedRange;
    const AccessibleElementPtr element = target->element;
    // The write replaces whatever is selected, so the selection is read back first; one that
    // landed elsewhere would delete other text.
    if (!backend.setSelectedRange(element, inserted) || !m_service.isSelectionAt(element, inserted)
        || !m_service.fieldShows(element, baseline) || !m_service.isTargetWritable(*target))
        co_return InsertionResult::notInserted;

    target->writeSequence = m_service.advanceWriteSequence();
    target->writeState = TextWriteState::inFlight;
    if (backend.writeSelectedText(QString(), element) == TextAXWriteResult::unsupported)
        co_return InsertionResult::notInserted;
    QPointer<TextInsertionRemoval> self(this);
    const bool isVerified
        = (co_await m_readBack.read(target, baseline, *shortened, QStringLiteral("ax_remove"))).isExpected;
    // The write has already gone out, so without the service to judge it the result is uncertain,
    // not notInserted.
    if (!self)
        co_return InsertionResult::uncertain;
    if (isVerified) {
        // A removal is an edit with inserted length 0: for {5, 6} the caret and the now empty
        // inserted range both end up at {5, 0}.
        m_service.commitVerifiedWrite(*target, baseline, *shortened, inserted, 0, false, false);
        co_return InsertionResult::verified;
    }
    m_service.markDeliveryUncertain(*target);
    co_return InsertionResult::uncertain;
}

} // namespace talvenor
