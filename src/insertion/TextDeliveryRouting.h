#pragma once

#include "insertion/TextDeliveryRoute.h"
#include "insertion/TextInsertionTarget.h"
#include "platform/TextRange.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

namespace talvenor {

class TextInsertionService;

// Decides how a write may reach its target (keys into the focused element, keys into a field
// whose focus cannot be observed but did not move, an accessibility write into a background
// application) or why it must not happen, and checks around the write that what was confirmed
// still holds. Main thread only.
class TextDeliveryRouting final : public QObject {
    Q_OBJECT
public:
    static constexpr int kRouteObservations = 3;
    static constexpr std::chrono::milliseconds kRouteObservationGap{20};
    // The waits before each confirmation poll of a patient confirmation.
    static constexpr std::array<std::chrono::milliseconds, 4> kPatientPolls{
        std::chrono::milliseconds(0), std::chrono::milliseconds(25), std::chrono::milliseconds(50),
        std::chrono::milliseconds(75)};

    explicit TextDeliveryRouting(TextInsertionService &service, QObject *parent = nullptr);

    // `expectedRange` is the target's inserted range for a replacing write, else its selection.
    QCoro::Task<TextDeliveryRoute> chooseDeliveryRoute(std::shared_ptr<TextInsertionTarget> target,
                                                       QString expectedText, std::optional<TextRange> expectedRange,
                                                       bool isReplacing, bool isLive);
    // The focus, the field's text and its selection are still what the write was confirmed on.
    bool isWriteStillConfirmed(const TextInsertionTarget &target, const AccessibleElementPtr &element,
                               const QString &expectedText, TextRange expectedRange);
    // The focus part of that check alone, for a write whose field, text and selection were
    // confirmed a moment ago with nothing run since: the program is not asked for them again.
    bool isFocusStillConfirmed(const TextInsertionTarget &target, const AccessibleElementPtr &element);
    // Puts the user's selection back when the field still shows the expected text.
    void restoreSelection(std::optional<TextRange> range, const AccessibleElementPtr &element,
                          const QString &expectedText);
    // Waits until the field shows the expected text with the range selected: one poll, or four
    // over 150 ms when patient. False as soon as anything changed, the user included.
    QCoro::Task<bool> awaitWriteConfirmation(TextRange range, AccessibleElementPtr element,
                                             std::shared_ptr<TextInsertionTarget> target, QString expectedText,
                                             bool isPatient);

private:
    TextDeliveryRoute continuationRoute(const TextInsertionTarget &target, const QString &expectedText,
                                        std::optional<TextRange> expectedRange, bool isReplacing, bool isLive);
    // The target's application runs and is the frontmost one.
    bool isInFront(const TextInsertionTarget &target);
    // A fresh look at the focus finds the target's window, unmoved since the capture, and no
    // other element than `element`.
    bool isFocusObservedOn(const TextInsertionTarget &target, const AccessibleElementPtr &element);

    TextInsertionService &m_service;
};

} // namespace talvenor
