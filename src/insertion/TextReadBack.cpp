/*
 * Checks what a write left in a field by polling its value, and describes the differences when the
 * text is not the expected one. The read coroutine runs the fixed delays first; for keyboard input
 * it then goes on polling under time limits computed from the number of inserted units. The static
 * helpers work on plain strings: commonEnds finds what two texts share, and both the unit count
 * and the test for partly landed typing build on it.
 */
#include "insertion/TextReadBack.h"

#include "insertion/TextInsertionBackend.h"
#include "insertion/TextInsertionService.h"

#include <QPointer>

#include <algorithm>

namespace talvenor {

namespace {

QString readBackState(const std::optional<QString> &actual, const QString &before, const QString &expected)
{
    if (!actual)
        return QStringLiteral("unavailable");
    // Tested before the old text, so a write that changes nothing is reported as expected.
    if (*actual == expected)
        return QStringLiteral("expected");
    if (*actual == before)
        return QStringLiteral("unchanged");
    return QStringLiteral("different");
}

QString readBackRelation(const std::optional<QString> &actual, const QString &expected)
{
    if (!actual)
        return QStringLiteral("unavailable");
    if (*actual == expected)
        return QStringLiteral("exact");
    // This means the field starts with the whole expected text and holds more after it, not that
    // it holds a first part of it.
    if (actual->startsWith(expected))
        return QStringLiteral("expected_prefix");
    if (actual->endsWith(expected))
        return QStringLiteral("expected_suffix");
    if (actual->contains(expected))
        return QStringLiteral("contains_expected");
    return QStringLiteral("other");
}

// A unit as its code in hexadecimal: the log says which characters differ without the text.
QString codePoint(QChar unit)
{
    return QStringLiteral("U+") + QStringLiteral("%1").arg(unit.unicode(), 4, 16, QLatin1Char('0')).toUpper();
}

constexpr int kListedDifferences = 8;

// How many units two texts share at their start, and then at their end (never overlapping).
struct CommonEnds {
    qsizetype prefix = 0;
    qsizetype suffix = 0;
};

CommonEnds commonEnds(const QString &first, const QString &second)
{
    CommonEnds ends;
    const qsizetype shorter = std::min(first.size(), second.size());
    while (ends.prefix < shorter && first[ends.prefix] == second[ends.prefix])
        ++ends.prefix;
    // The suffix may use just the units the prefix left over. From "aa" to "aaa" the prefix is 2
    // and the suffix 0, so one unit was inserted; without the bound the suffix would be 2 and the
    // count -1.
    while (ends.suffix < shorter - ends.prefix
           && first[first.size() - 1 - ends.suffix] == second[second.size() - 1 - ends.suffix])
        ++ends.suffix;
    return ends;
}

} // namespace

TextReadBack::TextReadBack(TextInsertionService &service)
    : m_service(service)
{
}

QCoro::Task<TextReadBack::Outcome> TextReadBack::read(std::shared_ptr<TextInsertionTarget> target, QString textBefore,
                                                      QString expectedText, QString method)
{
    Outcome outcome;
    // Without an element the outcome stays at its defaults: not expected and no value.
    if (!target || !target->element)
        co_return outcome;
    TextInsertionService &service = m_service;
    // The service can go away during a wait. The coroutine works through this local reference and
    // its own copies of the arguments, and tests the pointer after a wait before touching the
    // service or clock again.
    QPointer<TextInsertionService> self(&service);
    Clock &clock = service.clock();
    const MonotonicTime start = clock.monotonicNow();
    // Typed keys are taken in one by one, slowly by some toolkits: a field that is still
    // changing is given time in proportion to what was typed.
    const bool isTyped = method == QLatin1String("keyboard");
    const qsizetype typedUnits = insertedUnits(textBefore, expectedText);
    const auto settleLimit = isTyped ? typedLimit(typedUnits) : std::chrono::milliseconds(0);
    std::optional<QString> previous;
    // When the field was first seen to differ from the text before the write, and when it was
    // last seen to change.
    std::optional<MonotonicTime> changedSince;
    MonotonicTime lastChange = start;
    for (int attempt = 1;; ++attempt) {
        const std::size_t index = std::size_t(attempt - 1);
        // The five fixed readings fall at about 0, 25, 50, 100 and 200 ms, not counting the time
        // the reads take; after them the poll interval applies.
        const std::chrono::milliseconds delay = index < kDelays.size() ? kDelays[index] : kSettlePoll;
        if (delay.count() > 0) {
            co_await service.wait(delay);
            if (!self || target->isCancelled())
                co_return outcome;
        }
        const std::optional<QString> actual = service.backend().readValue(target->element);
        outcome.lastValue = actual;
        service.log(*target, QStringLiteral("readback=%1 relation=%2 method=%3 attempt=%4 expected_length=%5 actual_length=%6")
                                 .arg(readBackState(actual, textBefore, expectedText),
                                      readBackRelation(actual, expectedText), method)
                                 .arg(attempt)
                                 .arg(expectedText.size())
                                 .arg(actual ? QString::number(actual->size()) : QStringLiteral("nil")));
        if (actual == expectedText) {
            service.log(*target, QStringLiteral("delivery=verified method=%1").arg(method));
            outcome.isExpected = true;
            co_return outcome;
        }
        const MonotonicTime now = clock.monotonicNow();
        // A field that cannot be read counts as changed, because an absent value does not equal
        // the old text.
        const bool isUnchanged = actual == textBefore;
        // Set once, at the first difference, so later changes do not push the limits back. It also
        // guarantees a value wherever changedSince is dereferenced below, as those branches
        // require a changed field.
        if (!isUnchanged && !changedSince)
            changedSince = now;
        if (actual != previous)
            lastChange = now;
        if (index + 1 >= kDelays.size()) {
            // Past the fixed readings, typed text is waited for while the field has not begun
            // to take it in, still grows toward it, or still changes, never beyond its limits.
            const bool isGrowing = isTyped && actual && isTypingUnderWay(textBefore, expectedText, *actual);
            bool isWaited = false;
            // The poll interval is added so that the next reading still falls within the limit.
            // For 10 typed units, an untouched field is given 1500 ms from the start, a growing
            // one 1750 ms from its first change unless it pauses for 300 ms, and one holding other
            // text 250 ms, provided it differs from the previous reading.
            if (isUnchanged)
                isWaited = now - start + kSettlePoll <= kTypedStartAllowance;
            else if (isGrowing)
                isWaited = now - lastChange < kSettleQuiet
                    && now - *changedSince + kSettlePoll <= typedGrowthLimit(typedUnits);
            else
                isWaited = actual != previous && now - *changedSince + kSettlePoll <= settleLimit;
            // Writes by other methods end here at the fifth reading, with the last value left in
            // the outcome.
            if (!isTyped || !isWaited)
                co_return outcome;
        }
        previous = actual;
    }
}

std::optional<TextRange> TextReadBack::differentlyTypedSpan(const QString &before, TextRange range,
                                                           const QString &written, const QString &actual)
{
    if (range.location < 0 || range.length < 0 || range.end() > before.size())
        return std::nullopt;
    const QString kept = before.left(range.location);
    const QString after = before.mid(range.end());
    // The length must match exactly, so kept text, span and following text cannot overlap. With "x
    // y", range {2,1} and "qz" written, a field reading "x aw" gives span {2,2}.
    if (actual.size() != before.size() - range.length + written.size() || !actual.startsWith(kept)
        || !actual.endsWith(after))
        return std::nullopt;
    const TextRange span{range.location, written.size()};
    // Text that landed as written has nothing to report.
    if (actual.mid(span.location, span.length) == written)
        return std::nullopt;
    return span;
}

QString TextReadBack::differingUnits(const QString &written, const QString &actual, TextRange span)
{
    QStringList listed;
    int differing = 0;
    // Stops at the end of either text, so a span reaching past the field is not read. Writing "qz"
    // and finding "aw" at 2 lists 2:U+0071>U+0061 and 3:U+007A>U+0077.
    for (qsizetype i = 0; i < written.size() && span.location + i < actual.size(); ++i) {
        const QChar found = actual.at(span.location + i);
        if (found == written.at(i))
            continue;
        // The count goes on past the listing cap, so differing_units is the full number.
        if (++differing <= kListedDifferences)
            listed << QStringLiteral("%1:%2>%3").arg(span.location + i).arg(codePoint(written.at(i)), codePoint(found));
    }
    return QStringLiteral("differing_units=%1 at=%2").arg(differing).arg(listed.join(QLatin1Char(',')));
}

qsizetype TextReadBack::insertedUnits(const QString &before, const QString &after)
{
    const CommonEnds ends = commonEnds(before, after);
    // From "ab" to "aXYb" this is 4 - 1 - 1 = 2. Units the old and new text happen to share at the
    // ends are not counted, so replacing "cat" by "cut" counts 1.
    return after.size() - ends.prefix - ends.suffix;
}

bool TextReadBack::isTypingUnderWay(const QString &before, const QString &expected, const QString &actual)
{
    // What the write keeps at both ends of the field, and the typed text between them.
    const auto [prefix, suffix] = commonEnds(before, expected);
    const qsizetype landed = actual.size() - prefix - suffix;
    const qsizetype typed = expected.size() - prefix - suffix;
    // Nothing landed, or at least as many units as were typed, is not a partial state.
    if (actual == before || landed <= 0 || landed >= typed)
        return false;
    // From "ab" toward "aXYZb", "aXYb" is under way with 2 of 3 units landed, while "aYXb" is not,
    // since the order differs.
    return actual.startsWith(QStringView(expected).left(prefix)) && actual.endsWith(QStringView(expected).right(suffix))
        && QStringView(actual).mid(prefix, landed) == QStringView(expected).mid(prefix, landed);
}

std::chrono::milliseconds TextReadBack::typedLimit(qsizetype typedUnits)
{
    // Ten units give 200 + 10 * 5 = 250 ms; a negative count is treated as zero.
    return kTypedBase + kTypedPerUnit * std::max<qint64>(typedUnits, 0);
}

std::chrono::milliseconds TextReadBack::typedGrowthLimit(qsizetype typedUnits)
{
    // Ten units give 1500 + 10 * 25 = 1750 ms, which read measures from the first change.
    return kTypedStartAllowance + kTypedGrowthPerUnit * std::max<qint64>(typedUnits, 0);
}

} // namespace talvenor
