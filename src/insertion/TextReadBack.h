#pragma once

#include "insertion/TextInsertionTarget.h"
#include "platform/TextRange.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <array>
#include <chrono>
#include <memory>
#include <optional>

namespace talvenor {

class TextInsertionService;

// Reads a field back after a write until it holds the expected text, logging each reading: a
// few fixed readings, and for typed text more while the field still takes the keys in. Where it
// ends with the field holding other characters exactly where the write went (typed through a
// keyboard layout that changed under the keys, say), it says which. Main thread only.
class TextReadBack {
public:
    // One wait before each of the five readings.
    static constexpr std::array<std::chrono::milliseconds, 5> kDelays{
        std::chrono::milliseconds(0), std::chrono::milliseconds(25), std::chrono::milliseconds(25),
        std::chrono::milliseconds(50), std::chrono::milliseconds(100)};
    // Typed text: after those readings, one every kSettlePoll while the field still changes, up
    // to kTypedBase plus kTypedPerUnit for each typed unit after the field began to change; slow
    // toolkits take a typed key in every few milliseconds. A busy program may not begin to take
    // the keys it was sent for a while: until the field changes at all it is given
    // kTypedStartAllowance.
    static constexpr std::chrono::milliseconds kSettlePoll{50};
    static constexpr std::chrono::milliseconds kTypedBase{200};
    static constexpr std::chrono::milliseconds kTypedPerUnit{5};
    static constexpr std::chrono::milliseconds kTypedStartAllowance{1500};
    // A field whose typed text is only predicted (a live-typing lease) has settled once it has
    // not changed for this long: a program under load takes typed keys in bursts, with pauses
    // between them longer than one settle poll. So has a field that holds the first part of the
    // typed text: it is waited for while it grows toward the rest, up to typedGrowthLimit after
    // it began to change.
    static constexpr std::chrono::milliseconds kSettleQuiet{300};
    static constexpr std::chrono::milliseconds kTypedGrowthPerUnit{25};

    struct Outcome {
        bool isExpected = false;
        // The field's text at the last reading; none when it could not be read.
        std::optional<QString> lastValue;
    };

    explicit TextReadBack(TextInsertionService &service);

    // `method` is "ax", "keyboard", "clipboard" or "ax_remove".
    QCoro::Task<Outcome> read(std::shared_ptr<TextInsertionTarget> target, QString textBefore, QString expectedText,
                              QString method);

    // Where the field, read as `actual`, holds `written` at `range` of `before` (what was there
    // is kept around it) with as many units, some of them other: the span the write typed.
    static std::optional<TextRange> differentlyTypedSpan(const QString &before, TextRange range, const QString &written,
                                                         const QString &actual);
    // The log words of the units of `actual` at `span` that differ from `written`: their
    // positions in the field and code points, the first few.
    static QString differingUnits(const QString &written, const QString &actual, TextRange span);

    // UTF-16 units of `after` that are not in `before` (what a write put between their common
    // beginning and end).
    static qsizetype insertedUnits(const QString &before, const QString &after);
    // `actual` is `before` on the way to `expected` by typing: the typed text has begun to land,
    // in order, and not all of it yet.
    static bool isTypingUnderWay(const QString &before, const QString &expected, const QString &actual);
    static std::chrono::milliseconds typedLimit(qsizetype typedUnits);
    static std::chrono::milliseconds typedGrowthLimit(qsizetype typedUnits);

private:
    TextInsertionService &m_service;
};

} // namespace talvenor
