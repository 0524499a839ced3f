/*
 * Judges which action a target still allows for a result, and replaces the whole text of a field
 * with a reply. Both paths compare the field with a remembered text before trusting a range, since
 * a range means something only in the text it was measured in. The write then passes through the
 * delivery flow.
 */
#include "insertion/TextWriteBack.h"

#include "insertion/TextDeliveryFlow.h"
#include "insertion/TextInsertionService.h"
#include "insertion/TextRangeEdits.h"

namespace talvenor {

TextWriteBack::TextWriteBack(TextInsertionService &service, TextDeliveryFlow &flow, QObject *parent)
    : QObject(parent)
    , m_service(service)
    , m_flow(flow)
{
}

TextResultAction TextWriteBack::writebackAvailability(const std::shared_ptr<TextInsertionTarget> &target,
                                                      bool usesInsertedRange,
                                                      const std::optional<QString> &expectedText, bool allowsInPlace)
{
    if (!target)
        return TextResultAction::copyOnly;
    if (allowsInPlace && !target->continuityLease) {
        const std::optional<TextRange> range = usesInsertedRange ? target->insertedRange : target->selectionRange;
        // The order matters: baseline and range are tested before they are dereferenced. The trial
        // replacement's text is dropped; only its success counts, as proof that the range can be
        // applied to the baseline.
        const bool isWritable = !target->writebackUnavailable && m_service.isTargetWritable(*target)
            && target->baseline && m_service.fieldShows(target->element, *target->baseline)
            && (!expectedText || *expectedText == *target->baseline) && range
            && replaceUTF16Range(*target->baseline, *range, QString());
        if (isWritable)
            return TextResultAction::writeback;
    }
    return m_service.runningApplication(target->applicationIdentity) ? TextResultAction::copyAndReturn
                                                                     : TextResultAction::copyOnly;
}

QCoro::Task<InsertionResult> TextWriteBack::returnAndWrite(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                           QString expectedText)
{
    // Nothing suspends between this check and the changes to the target below, and a refused call
    // leaves the target as it was.
    if (m_service.isDelivering() || !target || m_service.currentText(target) != expectedText)
        co_return InsertionResult::notInserted;
    // The composer's whole present text is what the reply replaces.
    const TextRange whole{0, expectedText.size()};
    // For an expected text of "Hello" both ranges become 0 and 5, matching the new baseline.
    target->baseline = expectedText;
    target->selectionRange = whole;
    target->insertedRange = whole;
    co_return co_await m_flow.insert(std::move(text), target, true, false, TextInsertionIntent::returnAndWrite);
}

} // namespace talvenor
