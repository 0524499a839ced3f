/*
 * Checks how version strings are ordered and parsed. One test walks an ascending chain, a
 * parameterised one takes single pairs with their expected outcome, and the last looks at the
 * parsed fields directly. Malformed versions are expected to give notComparable rather than an
 * order.
 */
#include "theme/ThemeVersion.h"

#include <gtest/gtest.h>

using talvenor::ThemeVersion;
using Comparison = ThemeVersion::Comparison;

TEST(ThemeVersion, PrecedenceFollowsTheSemanticVersioningChain)
{
    // Must stay strictly ascending. Neighbours each exercise a rule: alpha.1 is below alpha.beta
    // because numbers sort before words, beta.2 is below beta.11 because 2 < 11 although "11"
    // comes first as text, and rc.1 is below the plain release.
    const QStringList chain{"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                            "1.0.0-beta.11", "1.0.0-rc.1",   "1.0.0",            "1.2.3",      "1.2.10",
                            "2.0.0"};
    // Eleven entries give ten neighbouring pairs, each compared both ways round.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        EXPECT_EQ(ThemeVersion::compare(chain[i], chain[i + 1]), Comparison::less) << chain[i].toStdString();
        EXPECT_EQ(ThemeVersion::compare(chain[i + 1], chain[i]), Comparison::greater) << chain[i].toStdString();
    }
}

struct VersionPair {
    const char *a;
    const char *b;
    Comparison expected;
};

class ThemeVersionComparison : public ::testing::TestWithParam<VersionPair> {};

TEST_P(ThemeVersionComparison, Compares)
{
    const VersionPair &row = GetParam();
    EXPECT_EQ(ThemeVersion::compare(QString::fromLatin1(row.a), QString::fromLatin1(row.b)), row.expected);
}

// The expected value describes a relative to b. 9223372036854775807 is the largest signed 64-bit
// value and still compares; one more gives notComparable.
INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeVersionComparison,
    ::testing::Values(
        VersionPair{"1.0.0+build.1", "1.0.0+build.2", Comparison::equal},
        VersionPair{"1.0.0-rc.1+a", "1.0.0-rc.1", Comparison::equal},
        VersionPair{"01.0.0", "1.0.0", Comparison::equal},
        VersionPair{"1.0.0", "1.0.0-rc.1", Comparison::greater},
        // An empty identifier is not numeric, so it sorts after every numeric one.
        VersionPair{"1.0.0-", "1.0.0-0", Comparison::greater},
        VersionPair{"1.0.0-0", "1.0.0-", Comparison::less},
        // Later hyphens belong to the pre-release: "1-2" is one identifier, and not numeric.
        VersionPair{"1.0.0-rc.1-2", "1.0.0-rc.5", Comparison::greater},
        VersionPair{"1.0.0-rc.5", "1.0.0-rc.1-2", Comparison::less},
        VersionPair{"1.0.0-rc.-3", "1.0.0-rc.2", Comparison::less},
        VersionPair{"9223372036854775807.0.0", "9223372036854775806.0.0", Comparison::greater},
        VersionPair{"1.0", "1.0.0", Comparison::notComparable},
        VersionPair{"1.0.0", "1.0.0.0", Comparison::notComparable},
        VersionPair{"1..0", "1.0.0", Comparison::notComparable},
        VersionPair{"1.0.0", "1.0.x", Comparison::notComparable},
        VersionPair{"1.0.9223372036854775808", "1.0.0", Comparison::notComparable},
        VersionPair{"1.0.0", " 1.0.0", Comparison::notComparable},
        VersionPair{"", "1.0.0", Comparison::notComparable}));

TEST(ThemeVersion, ParsesThePreReleaseIdentifiersAndDropsTheBuild)
{
    const auto version = ThemeVersion::parse(QStringLiteral("2.3.4-rc.1-2..x+build.7"));
    // Stops the test here on a failed parse, since the lines below dereference the result.
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 2);
    EXPECT_EQ(version->patch, 4);
    // Only the first hyphen starts the pre-release, so "1-2" stays whole, and the two adjacent
    // dots yield an empty identifier.
    EXPECT_EQ(version->preRelease, (QStringList{"rc", "1-2", "", "x"}));
    // A bare trailing hyphen gives a list holding one empty identifier, distinct from the absent
    // pre-release checked next.
    EXPECT_EQ(ThemeVersion::parse(QStringLiteral("1.0.0-"))->preRelease, QStringList{QString()});
    EXPECT_FALSE(ThemeVersion::parse(QStringLiteral("1.0.0"))->preRelease);
}
