/*
 * Checks how much a glossary may hold for a speech route: which limit applies, how terms are
 * normalised and measured, and whether an addition or an import may enter. The tests share no
 * state; they pass the current terms and a limit to the policy and compare the answer. A limit is
 * either a number of terms or a number of characters, counted as the Unicode scalars of the
 * normalised terms plus one separator between neighbours.
 */
#include "prompts/GlossaryCapacityPolicy.h"

#include "PromptTestConfigs.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

using Policy = GlossaryCapacityPolicy;
using Limit = Policy::Limit;
using Addition = Policy::AdditionResult;
using State = Policy::CapacityState;

namespace {

// One visible character, five scalars and eight UTF-16 units, so a test can tell which count is
// used.
const QString kFamily = QStringLiteral("👨‍👩‍👧"); // five scalars joined by zero-width joiners

// Terms whose joined length is exactly `length`: "a…a" blocks of 9 scalars plus separators,
// topped up by a last term.
QStringList termsOfJoinedLength(int length)
{
    QStringList terms;
    int used = 0;
    int index = 0;
    // For 395 the loop adds 39 blocks of 9 plus a separator, 390 in all, and the last term gets 5.
    // Whenever the loop has run, at least 2 are left for that term, so it cannot be empty and be
    // dropped by normalising.
    while (length - used > 11) {
        terms.append(QStringLiteral("w%1").arg(index++, 8, 10, QLatin1Char('0')));
        used += 9 + 1;
    }
    terms.append(termOfLength(length - used, QLatin1Char('z')));
    return terms;
}

// The route can remove a limit that the model has elsewhere: kNativeFlashModel gives 2000 terms at
// first, yet nullopt, meaning no limit, under defaultBFF.
TEST(GlossaryCapacityPolicy, LimitFollowsTheSpeechRoute)
{
    EXPECT_EQ(Policy::limit(dashScopeSpeech(kRealtimeModel)), Limit::characters(400));
    EXPECT_EQ(Policy::limit(dashScopeSpeech(kNativeFlashModel)), Limit::terms(2000));
    // A typed model id wins over the selected one.
    EXPECT_EQ(Policy::limit(dashScopeSpeech(kRealtimeModel, TranscriptionRoute::customProvider, kNativeFlashModel)),
              Limit::terms(2000));
    EXPECT_EQ(Policy::limit(dashScopeSpeech(kNativeFlashModel, TranscriptionRoute::defaultBFF)), std::nullopt);
    EXPECT_EQ(Policy::limit(dashScopeSpeech(kRealtimeModel, TranscriptionRoute::disabled)), std::nullopt);
    EXPECT_EQ(Policy::limit(dashScopeSpeech(QStringLiteral("qwen3.5-omni-flash"))), std::nullopt);
}

// Eight inputs leave five, in order of first appearance. Case and width keep terms apart, so
// TALVENOR and the full-width Ａ both stay.
TEST(GlossaryCapacityPolicy, NormalisingTrimsAndDropsBlanksAndRepeats)
{
    const QStringList input{QStringLiteral(" Talvenor"), QStringLiteral("Talvenor"), QString(),
                            QStringLiteral("Blinkr\n"), QStringLiteral("TALVENOR"), QStringLiteral("\u2003\u2028"),
                            QStringLiteral("Ａ"), QStringLiteral("A")};
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(Policy::normalizedTerms(input),
              (QStringList{QStringLiteral("Talvenor"), QStringLiteral("Blinkr"), QStringLiteral("TALVENOR"),
                           QStringLiteral("Ａ"), QStringLiteral("A")}));
    // Canonically equivalent spellings are one term; the first spelling is kept.
    EXPECT_EQ(Policy::normalizedTerms({QStringLiteral("caf\u00e9"), QStringLiteral("cafe\u0301")}),
              QStringList{QStringLiteral("caf\u00e9")});
}

TEST(GlossaryCapacityPolicy, JoinedLengthCountsScalarsOfTheNormalisedTerms)
{
    EXPECT_EQ(Policy::joinedTermLength({}), 0);
    EXPECT_EQ(Policy::joinedTermLength({QStringLiteral("ab")}), 2);
    // The padded repeat of ab is dropped, which leaves ab, a separator and c: 2 + 1 + 1 = 4.
    EXPECT_EQ(Policy::joinedTermLength({QStringLiteral("ab"), QStringLiteral(" ab "), QStringLiteral("c")}), 4);
    EXPECT_EQ(Policy::joinedTermLength({kFamily}), 5);
    EXPECT_EQ(Policy::joinedTermLength({QStringLiteral("𝄞"), QStringLiteral("x")}), 3); // one scalar, two UTF-16 units
    EXPECT_EQ(Policy::joinedTermLength(termsOfJoinedLength(395)), 395);
}

TEST(GlossaryCapacityPolicy, AdditionRefusesBlanksAndDuplicatesBeforeAnyLimit)
{
    const QStringList full = numberedTerms(2000);
    EXPECT_EQ(Policy::evaluateAddition(QStringLiteral(" \n"), {}, std::nullopt), Addition::emptyOrDuplicate);
    // The list is already full, so this shows that the duplicate check comes before the limit.
    EXPECT_EQ(Policy::evaluateAddition(QStringLiteral(" t5 "), full, Limit::terms(2000)), Addition::emptyOrDuplicate);
    EXPECT_EQ(Policy::evaluateAddition(QStringLiteral("cafe\u0301"), {QStringLiteral("caf\u00e9")}, std::nullopt),
              Addition::emptyOrDuplicate);
    EXPECT_EQ(Policy::evaluateAddition(QStringLiteral("T5"), full, std::nullopt), Addition::accepted);
}

TEST(GlossaryCapacityPolicy, AdditionUnderATermLimit)
{
    EXPECT_EQ(Policy::evaluateAddition(QStringLiteral("new"), numberedTerms(1999), Limit::terms(2000)), Addition::accepted);
    EXPECT_EQ(Policy::evaluateAddition(QStringLiteral("new"), numberedTerms(2000), Limit::terms(2000)), Addition::overLimit);
}

TEST(GlossaryCapacityPolicy, AdditionUnderACharacterLimitMayFillItExactly)
{
    const QStringList current = termsOfJoinedLength(395);
    // 395 + 1 for the separator + 4 gives exactly 400; one more letter gives 401.
    EXPECT_EQ(Policy::evaluateAddition(QStringLiteral("four"), current, Limit::characters(400)), Addition::accepted);
    EXPECT_EQ(Policy::evaluateAddition(QStringLiteral("fives"), current, Limit::characters(400)), Addition::overLimit);
    // Every scalar of a joined emoji counts: 395 + 1 + 5.
    EXPECT_EQ(Policy::evaluateAddition(kFamily, current, Limit::characters(400)), Addition::overLimit);
}

struct StateCase {
    const char *name;
    // Holds the number of terms instead when the limit is of kind terms.
    int joinedLength;
    std::optional<Limit> limit;
    State expected;
};

class CapacityStateTable : public ::testing::TestWithParam<StateCase> {};

TEST_P(CapacityStateTable, StateFollowsTheJoinedLength)
{
    const StateCase &c = GetParam();
    const QStringList terms = c.limit && c.limit->kind == Limit::Kind::terms ? numberedTerms(c.joinedLength)
                                                                             : termsOfJoinedLength(c.joinedLength);
    EXPECT_EQ(Policy::state(terms, c.limit), c.expected);
}

// With a limit of 400 characters, 380 to 399 is approaching and exactly 400 is reached, not yet
// exceeded. A list that just fills a term limit is still normal, as is a list without a limit.
INSTANTIATE_TEST_SUITE_P(
    Table, CapacityStateTable,
    ::testing::Values(StateCase{"length_379", 379, Limit::characters(400), State::normal},
                      StateCase{"length_380", 380, Limit::characters(400), State::approaching},
                      StateCase{"length_399", 399, Limit::characters(400), State::approaching},
                      StateCase{"length_400", 400, Limit::characters(400), State::reached},
                      StateCase{"length_401", 401, Limit::characters(400), State::exceeded},
                      StateCase{"no_limit", 401, std::nullopt, State::normal},
                      StateCase{"terms_2000_full", 2000, Limit::terms(2000), State::normal}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(GlossaryCapacityPolicy, ImportUnderATermLimitTakesWhatFitsFromTheFront)
{
    const QStringList imported = numberedTerms(5, QStringLiteral("n"));
    // Only 2 places are free between 1998 and 2000, so n0 and n1 are taken and the other three are
    // reported as left out.
    const auto selection = Policy::evaluateImport(numberedTerms(1998), imported, Limit::terms(2000));
    EXPECT_EQ(selection.terms, (QStringList{QStringLiteral("n0"), QStringLiteral("n1")}));
    EXPECT_EQ(selection.result, (GlossaryImportResult{5, 2, 3, false}));

    const auto overFull = Policy::evaluateImport(numberedTerms(2003), imported, Limit::terms(2000));
    EXPECT_TRUE(overFull.terms.isEmpty());
    EXPECT_EQ(overFull.result, (GlossaryImportResult{5, 0, 5, false}));
}

TEST(GlossaryCapacityPolicy, ImportUnderACharacterLimitIsAllOrNothing)
{
    const QStringList current = termsOfJoinedLength(380);
    // "short" alone would fit (380 + 1 + 5); both together do not.
    const auto refused = Policy::evaluateImport(current, {QStringLiteral("short"), termOfLength(30)}, Limit::characters(400));
    EXPECT_TRUE(refused.terms.isEmpty());
    // 380 + 1 + 5 + 1 + 30 makes 417, so neither term is taken, and the last field marks the
    // refusal.
    EXPECT_EQ(refused.result, (GlossaryImportResult{2, 0, 2, true}));

    const auto taken = Policy::evaluateImport(current, {QStringLiteral("short"), QStringLiteral("more")}, Limit::characters(400));
    EXPECT_EQ(taken.terms, (QStringList{QStringLiteral("short"), QStringLiteral("more")}));
    EXPECT_EQ(taken.result, (GlossaryImportResult{2, 2, 0, false}));

    // Nothing new: nothing taken and no flag, even when the glossary is already over the limit.
    const QStringList over = termsOfJoinedLength(450);
    // Both terms are present already, the second one once its leading space is trimmed, so no new
    // term is left to measure against the limit.
    const auto nothingNew = Policy::evaluateImport(over, {over.first(), QStringLiteral(" ") + over.last()}, Limit::characters(400));
    EXPECT_EQ(nothingNew.result, (GlossaryImportResult{2, 0, 0, false}));
}

// The third number counts new terms that did not fit. The repeat, the term already present and the
// blank are among the 4 attempted but not in that number, so it stays 0.
TEST(GlossaryCapacityPolicy, ImportCountsRepeatsAndPresentTermsOnlyAsAttempted)
{
    const auto selection = Policy::evaluateImport({QStringLiteral("old")},
                                                  {QStringLiteral("new"), QStringLiteral(" new"), QStringLiteral("old"), QString()},
                                                  std::nullopt);
    EXPECT_EQ(selection.terms, QStringList{QStringLiteral("new")});
    EXPECT_EQ(selection.result, (GlossaryImportResult{4, 1, 0, false}));
}

} // namespace
