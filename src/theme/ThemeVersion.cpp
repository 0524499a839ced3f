/*
 * Reads semantic-version text into numbers and pre-release identifiers, and orders two such
 * readings. Parsing narrows one view of the text step by step: build metadata goes first, then the
 * pre-release part, and what remains must be exactly three numbers. Ordering looks at the core
 * numbers first and at the pre-release lists only when those tie. The text comparison builds on
 * both steps and reports text that cannot be parsed as not comparable instead of guessing an
 * order.
 */
#include "theme/ThemeVersion.h"

#include <tuple>

namespace talvenor {

namespace {

// Digits only (leading zeros accepted); none beyond the signed 64-bit range.
std::optional<qint64> versionCoreNumber(QStringView piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    // Checked by hand because toLongLong would also accept a sign and surrounding spaces. The
    // conversion below is then left to refuse only numbers that overflow.
    for (const QChar c : piece) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool isNumber = false;
    const qint64 number = piece.toLongLong(&isNumber);
    return isNumber ? std::optional(number) : std::nullopt;
}

// An optional sign, then digits; the empty identifier is not numeric.
std::optional<qint64> numericIdentifier(const QString &identifier)
{
    QStringView digits(identifier);
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-'))
        digits = digits.sliced(1);
    if (!versionCoreNumber(digits))
        return std::nullopt;
    bool isNumber = false;
    const qint64 number = identifier.toLongLong(&isNumber);
    return isNumber ? std::optional(number) : std::nullopt;
}

bool identifierPrecedes(const QString &a, const QString &b)
{
    const auto numberA = numericIdentifier(a);
    const auto numberB = numericIdentifier(b);
    // Numbers compare by value, so "2" precedes "10", which as text would come second. A numeric
    // identifier precedes a textual one, and digits too long for 64 bits count as text.
    if (numberA && numberB)
        return *numberA < *numberB;
    if (numberA || numberB)
        return bool(numberA);
    // Code-point order; QString's own comparison would order by UTF-16 units.
    return a.toUcs4() < b.toUcs4();
}

auto versionCore(const ThemeVersion &version)
{
    // The tuple holds references and compares major, then minor, then patch; the version must
    // outlive it.
    return std::tie(version.major, version.minor, version.patch);
}

} // namespace

std::optional<ThemeVersion> ThemeVersion::parse(const QString &text)
{
    QStringView rest(text);
    // Cut before the hyphen search, since build metadata may contain hyphens: "1.2.0+a-b" has no
    // pre-release part.
    if (const qsizetype plus = rest.indexOf(u'+'); plus >= 0)
        rest = rest.first(plus);
    ThemeVersion version;
    if (const qsizetype hyphen = rest.indexOf(u'-'); hyphen >= 0) {
        QStringList identifiers;
        for (const QStringView identifier : rest.sliced(hyphen + 1).split(u'.'))
            identifiers.append(identifier.toString());
        version.preRelease = identifiers;
        rest = rest.first(hyphen);
    }
    const auto core = rest.split(u'.');
    if (core.size() != 3)
        return std::nullopt;
    const auto major = versionCoreNumber(core[0]);
    const auto minor = versionCoreNumber(core[1]);
    const auto patch = versionCoreNumber(core[2]);
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

bool ThemeVersion::precedes(const ThemeVersion &a, const ThemeVersion &b)
{
    if (versionCore(a) != versionCore(b))
        return versionCore(a) < versionCore(b);
    // With equal cores, a version without a pre-release part is never the lower one, while a
    // pre-release precedes its release: 1.0.0-beta comes before 1.0.0.
    if (!a.preRelease)
        return false;
    if (!b.preRelease)
        return true;
    const QStringList &listA = *a.preRelease;
    const QStringList &listB = *b.preRelease;
    for (qsizetype i = 0; i < listA.size() && i < listB.size(); ++i) {
        if (listA[i] != listB[i])
            return identifierPrecedes(listA[i], listB[i]);
    }
    // All shared identifiers matched, so the shorter list is lower: "alpha" precedes "alpha.1".
    return listA.size() < listB.size();
}

ThemeVersion::Comparison ThemeVersion::compare(const QString &a, const QString &b)
{
    const auto versionA = parse(a);
    if (!versionA)
        return Comparison::notComparable;
    const auto versionB = parse(b);
    if (!versionB)
        return Comparison::notComparable;
    if (precedes(*versionA, *versionB))
        return Comparison::less;
    if (versionCore(*versionA) != versionCore(*versionB))
        return Comparison::greater;
    return versionA->preRelease == versionB->preRelease ? Comparison::equal : Comparison::greater;
}

} // namespace talvenor
