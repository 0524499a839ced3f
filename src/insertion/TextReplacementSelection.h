#pragma once

#include "insertion/TextInsertionTarget.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <array>
#include <chrono>
#include <memory>

namespace talvenor {

class TextContinuityLeases;
class TextInsertionService;
class TextLiveFocus;

// Selects the text the service inserted in the target field, so that applying or pasting an
// edited result replaces it, and tells whether that selection still stands. Main thread only.
class TextReplacementSelection final : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<std::chrono::milliseconds, 4> kPolls{
        std::chrono::milliseconds(0), std::chrono::milliseconds(25), std::chrono::milliseconds(50),
        std::chrono::milliseconds(75)};

    TextReplacementSelection(TextInsertionService &service, TextContinuityLeases &leases, TextLiveFocus &liveFocus,
                             QObject *parent = nullptr);

    QCoro::Task<bool> prepareReplacementSelection(std::shared_ptr<TextInsertionTarget> target);
    bool isReplacementSelectionCurrent(const std::shared_ptr<TextInsertionTarget> &target);

private:
    QCoro::Task<bool> prepare(std::shared_ptr<TextInsertionTarget> target);
    // The focus is on the target element, which shows the baseline.
    bool isFocusedFieldIntact(const TextInsertionTarget &target);

    TextInsertionService &m_service;
    TextContinuityLeases &m_leases;
    TextLiveFocus &m_liveFocus;
};

} // namespace talvenor
