#pragma once

#include "insertion/InsertionResult.h"
#include "insertion/TextInsertionTarget.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace talvenor {

class TextInsertionService;

// Live typing into fields that cannot be read back at once: a lease predicts what the field
// holds so that the next pieces can be typed at the predicted caret, for as long as no user
// key, click or application switch happened and the target's window stays in front. A lease
// ends confirmed (the field reads as predicted: "recovered"), lost ("invalidated"), or by a
// keyboard write that stopped half-way. Main thread only.
class TextContinuityLeases final : public QObject {
    Q_OBJECT
public:
    explicit TextContinuityLeases(TextInsertionService &service, QObject *parent = nullptr);

    // After every key of a live write was sent but the field did not read back. The range
    // (location, replacedLength) is what the typed text replaced; `isExtending` merges a piece
    // typed right after the previous span into that span.
    void createLease(TextInsertionTarget &target, const QString &predictedBody, qint64 location, qint64 replacedLength,
                     qint64 insertedLength, qint64 generation, bool isExtending);
    // Confirms the lease against the field in front and re-anchors the target on it; false
    // (nothing changed) when it cannot be confirmed.
    bool recoverLease(TextInsertionTarget &target);
    // Waits for a field that is still taking typed keys in to settle, and confirms the lease
    // against it: read at the read-back's delays, then every settle poll while the field still
    // changes (or has not begun to), never longer than a typed read-back of the lease's text may
    // wait. True once the lease is recovered; false, with the lease kept, when the field settles
    // on something else, the user acts, or the bound passes. One caller at a time: it holds the
    // service's delivery.
    QCoro::Task<bool> settleLease(std::shared_ptr<TextInsertionTarget> target);
    // Types a live piece at the lease's predicted caret without reading the field first.
    QCoro::Task<InsertionResult> writeUnderLease(QString text, std::shared_ptr<TextInsertionTarget> target);

private:
    QCoro::Task<bool> settle(std::shared_ptr<TextInsertionTarget> target);

    TextInsertionService &m_service;
};

} // namespace talvenor
