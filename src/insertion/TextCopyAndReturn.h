#pragma once

#include "insertion/CopyAndReturnOutcome.h"
#include "insertion/TextInsertionTarget.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <chrono>
#include <memory>

namespace talvenor {

class TextInsertionService;

// Puts a result on the clipboard and brings its application back, selecting the text the
// service inserted earlier when the result is to replace it, so that the user's next paste
// does. Never types or pastes by itself; runs beside a delivery. Main thread only.
class TextCopyAndReturn final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSelectionTimeout{500};
    static constexpr std::chrono::milliseconds kSelectionPoll{25};

    explicit TextCopyAndReturn(TextInsertionService &service, QObject *parent = nullptr);

    QCoro::Task<CopyAndReturnOutcome> copyAndReturn(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                    bool restoresSelection);

private:
    QCoro::Task<CopyAndReturnOutcome> restoreSelection(std::shared_ptr<TextInsertionTarget> target);
    // The target, its element and its field are still what the insertion left.
    bool isSelectionTargetIntact(const TextInsertionTarget &target);
    CopyAndReturnOutcome selectionUnavailable(const TextInsertionTarget &target, const char *reason);

    TextInsertionService &m_service;
};

} // namespace talvenor
