#pragma once

#include "insertion/InsertionResult.h"
#include "insertion/TextInsertionTarget.h"
#include "insertion/TextResultAction.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace talvenor {

class TextDeliveryFlow;
class TextInsertionService;

// Writing a waiting result back where it came from: which panel action is possible for a
// target, and writing a drafted reply over the composer's whole present text. Main thread only.
class TextWriteBack final : public QObject {
    Q_OBJECT
public:
    TextWriteBack(TextInsertionService &service, TextDeliveryFlow &flow, QObject *parent = nullptr);

    // writeback when the field can still be written in place (never while a lease predicts
    // it), copyAndReturn while the application runs, else copyOnly.
    TextResultAction writebackAvailability(const std::shared_ptr<TextInsertionTarget> &target, bool usesInsertedRange,
                                           const std::optional<QString> &expectedText, bool allowsInPlace);
    // Writes `text` over the field when it still reads `expectedText`.
    QCoro::Task<InsertionResult> returnAndWrite(QString text, std::shared_ptr<TextInsertionTarget> target,
                                                QString expectedText);

private:
    TextInsertionService &m_service;
    TextDeliveryFlow &m_flow;
};

} // namespace talvenor
