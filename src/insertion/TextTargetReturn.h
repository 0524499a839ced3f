#pragma once

#include "insertion/TextInsertionTarget.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

namespace talvenor {

class TextInsertionService;

// Brings a target's application, window and element back to the front before a write the user
// asked for, and waits until the focus is confirmed on the element while the field still shows
// the expected text. Main thread only.
class TextTargetReturn final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kReturnTimeout{500};
    static constexpr std::chrono::milliseconds kReturnPoll{25};

    explicit TextTargetReturn(TextInsertionService &service, QObject *parent = nullptr);

    QCoro::Task<bool> returnToTarget(std::shared_ptr<TextInsertionTarget> target, QString expectedText);

private:
    bool activate(const TextInsertionTarget &target);

    TextInsertionService &m_service;
};

} // namespace talvenor
