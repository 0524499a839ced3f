#pragma once

#include "insertion/InsertionResult.h"
#include "insertion/TextReadBack.h"
#include "insertion/TextInsertionTarget.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace talvenor {

class TextInsertionService;

// Takes the text the service inserted back out of the field (the live-typed words of a spoken
// command), only while the field still holds exactly what the service left. Main thread only.
class TextInsertionRemoval final : public QObject {
    Q_OBJECT
public:
    explicit TextInsertionRemoval(TextInsertionService &service, QObject *parent = nullptr);

    QCoro::Task<InsertionResult> removeInsertedText(std::shared_ptr<TextInsertionTarget> target);

private:
    QCoro::Task<InsertionResult> remove(std::shared_ptr<TextInsertionTarget> target);

    TextInsertionService &m_service;
    TextReadBack m_readBack{m_service};
};

} // namespace talvenor
