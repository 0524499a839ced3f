/*
 * Turns write states and write results into fixed words, and the words for write states back into
 * values. Both directions for the states walk one table, so they cannot disagree.
 */
#include "insertion/TextWriteState.h"

#include <array>
#include <utility>

namespace talvenor {

namespace {
// A state without a row here still compiles, but its name comes out empty and no name leads back
// to it.
constexpr std::array<std::pair<TextWriteState, const char *>, 6> kNames{{
    {TextWriteState::idle, "idle"},
    {TextWriteState::inFlight, "inFlight"},
    {TextWriteState::verified, "verified"},
    {TextWriteState::provisional, "provisional"},
    {TextWriteState::completeEvents, "completeEvents"},
    {TextWriteState::uncertain, "uncertain"},
}};
} // namespace

QString textWriteStateName(TextWriteState state)
{
    for (const auto &[value, name] : kNames) {
        if (value == state)
            return QString::fromLatin1(name);
    }
    return {};
}

std::optional<TextWriteState> textWriteStateFromName(const QString &name)
{
    for (const auto &[value, text] : kNames) {
        // The match is exact, letter case included: "inFlight" is found, "inflight" gives nothing.
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

QString textAXWriteResultName(TextAXWriteResult result)
{
    switch (result) {
    case TextAXWriteResult::accepted:
        return QStringLiteral("accepted");
    case TextAXWriteResult::unsupported:
        return QStringLiteral("unsupported");
    case TextAXWriteResult::uncertain:
        return QStringLiteral("uncertain");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return {};
}

QString textEventWriteResultName(TextEventWriteResult result)
{
    switch (result) {
    case TextEventWriteResult::notSent:
        return QStringLiteral("notSent");
    case TextEventWriteResult::sent:
        return QStringLiteral("sent");
    case TextEventWriteResult::partial:
        return QStringLiteral("partial");
    }
    return {};
}

} // namespace talvenor
