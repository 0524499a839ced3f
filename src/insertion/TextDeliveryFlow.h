#pragma once

#include "insertion/InsertionResult.h"
#include "insertion/TextInsertionIntent.h"
#include "insertion/TextInsertionTarget.h"
#include "insertion/TextReadBack.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <memory>

namespace talvenor {

class TextContinuationRefresh;
class TextContinuityLeases;
class TextDeliveryRouting;
class TextInsertionService;
class TextLiveFocus;
class TextTargetReturn;

// Writes one text into one captured target and says how sure it is of the outcome: live pieces
// while the user speaks, the final text (replacing what was typed live), and texts the user
// applies from the result panel. Nothing is written on a belief not just verified: the field
// must still hold what the service last saw, the selection is put on the range to replace and
// confirmed, and the field is read back afterwards. One delivery at a time; an overlapping
// call is answered at once. Main thread only.
class TextDeliveryFlow final : public QObject {
    Q_OBJECT
public:
    // A text longer than this (UTF-16 units), final or live, is not typed where the field takes
    // an accessibility write or a paste: typing it would hold the keyboard for seconds.
    static constexpr qsizetype kLongTextUnits = 1000;
    // A final text longer than this goes in one accessibility write where the field takes one,
    // and is typed where it does not; the final delivery hands it over as one write on every road,
    // text shown while speaking or not.
    static constexpr qsizetype kLongFinalTextUnits = 200;

    TextDeliveryFlow(TextInsertionService &service, TextContinuityLeases &leases, TextDeliveryRouting &routing,
                     TextLiveFocus &liveFocus, TextContinuationRefresh &continuations, TextTargetReturn &targetReturn,
                     QObject *parent = nullptr);

    // `isReplacing` replaces the target's inserted range (the text typed earlier) instead of
    // its selection; `isLive` marks a piece typed while the user speaks.
    QCoro::Task<InsertionResult> insert(QString text, std::shared_ptr<TextInsertionTarget> target, bool isReplacing,
                                        bool isLive, TextInsertionIntent intent);

private:
    QCoro::Task<InsertionResult> deliver(QString text, std::shared_ptr<TextInsertionTarget> target, bool isReplacing,
                                         bool isLive, TextInsertionIntent intent);
    // Reads an accessibility write back and records it as verified, or marks it uncertain.
    QCoro::Task<InsertionResult> readBackAccessibilityWrite(std::shared_ptr<TextInsertionTarget> target,
                                                            QString baseline, QString expected, TextRange range,
                                                            qint64 writtenLength, bool isLive);
    // A replacement by `text` would leave the field as the target's last verified write left
    // it, nothing has moved since, and the focus is still on the field.
    bool isTextJustVerified(const TextInsertionTarget &target, const QString &text);
    // retryable for a live write into a target still eligible for live typing, else notInserted.
    InsertionResult liveAnswer(const TextInsertionTarget &target, bool isLive);
    InsertionResult reportNotInserted(TextInsertionTarget &target, bool isLive);
    InsertionResult blockedRouteAnswer(const TextInsertionTarget &target, bool isLive);
    // The field took the keys of `text` at `range` of `baseline`, with other characters at
    // `span` of `actual`: the target is anchored on what the field holds, with the span as its
    // own text, and the write needs the user.
    InsertionResult keepDifferentText(TextInsertionTarget &target, const QString &baseline, const QString &actual,
                                      TextRange range, const QString &text, TextRange span, bool isLive);

    TextInsertionService &m_service;
    TextContinuityLeases &m_leases;
    TextDeliveryRouting &m_routing;
    TextLiveFocus &m_liveFocus;
    TextContinuationRefresh &m_continuations;
    TextTargetReturn &m_targetReturn;
    TextReadBack m_readBack{m_service};
};

} // namespace talvenor
