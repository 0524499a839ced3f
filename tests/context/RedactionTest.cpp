/*
 * Pins down how personal data in a text is replaced by tags and how a user's edits to recognised
 * text become correction notes. Tables of input and exact output cover the redaction rules and the
 * notes, and one row ties them together by showing that notes are masked as well. The e-mail rule
 * gets a second kind of check: random short texts are masked both by the code and by a reference
 * regular expression, and the results must agree. A few hand-picked addresses then spell out the
 * cases where matching is least obvious.
 */
#include "context/CorrectionNotes.h"
#include "context/SensitiveTextRedaction.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

using namespace talvenor;

namespace {

// The expected text is the whole result, so a row also checks that everything around the tag stays
// as it was.
struct RedactionCase {
    const char *name;
    QString text;
    QString expected;
};

class RedactionTest : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(RedactionTest, PersonalDataBecomesItsTag)
{
    EXPECT_EQ(sensitiveTextRedaction::redactSensitiveText(GetParam().text), GetParam().expected);
}

// The rows sit on the edges of the rules. An identity number is 17 digits and a digit or X; were
// the mobile rule to win, 11010519491231002X would become 110105, a tag and X. The key rule needs
// 16 characters after the key word and its separator: "token_" with 16 is masked, "KEY_" with 15
// is not. The key word goes with the key, but "MY_" in front of it stays. No separator is needed,
// as passwordAAAAbbbbCCCCdddd1 shows.
INSTANTIATE_TEST_SUITE_P(
    Rules, RedactionTest,
    ::testing::Values(
        RedactionCase{"MobileNumberInASentence", QStringLiteral("call me at 13812345678 tonight"),
                      QStringLiteral("call me at [手机号] tonight")},
        // Full-width digits are decimal digits as much as ASCII ones.
        RedactionCase{"MobileNumberOfOtherDigits", QStringLiteral("号码13") + QString::fromUtf8("９１２３４５６７８"),
                      QStringLiteral("号码[手机号]")},
        RedactionCase{"TwelveDigitsKeepTheirLastOne", QStringLiteral("139123456789"), QStringLiteral("[手机号]9")},
        RedactionCase{"OneTwoIsNoMobilePrefix", QStringLiteral("12812345678"), QStringLiteral("12812345678")},
        // Each of these holds a run that reads as a mobile number ("19491231002", "15010219900"):
        // the identity number is masked whole all the same.
        RedactionCase{"IdentityNumberBornIn19xx", QStringLiteral("ID 11010519491231002X ok"),
                      QStringLiteral("ID [身份证号] ok")},
        RedactionCase{"IdentityNumberThatStartsLikeAMobile", QStringLiteral("150102199003071234"),
                      QStringLiteral("[身份证号]")},
        RedactionCase{"IdentityNumberWithALowerCaseCheckLetter", QStringLiteral("21010220050307123x"),
                      QStringLiteral("[身份证号]")},
        RedactionCase{"SeventeenDigitsAndALetterOtherThanX", QStringLiteral("21010220050307123Y"),
                      QStringLiteral("21010220050307123Y")},
        RedactionCase{"EmailAddress", QStringLiteral("write to jane.doe+work@mail.example.co.uk, please"),
                      QStringLiteral("write to [邮箱], please")},
        RedactionCase{"EmailNeedsALetterDomain", QStringLiteral("a@b.c1"), QStringLiteral("a@b.c1")},
        RedactionCase{"ApiKeyWithAPrefix", QStringLiteral("use sk-abcdefghijklmnop1234 now"),
                      QStringLiteral("use [密钥] now")},
        RedactionCase{"KeyWordMatchesInAnyCase", QStringLiteral("MY_KEY_ABCDEFGHIJ0123456789"),
                      QStringLiteral("MY_[密钥]")},
        RedactionCase{"FifteenCharactersAreNoKey", QStringLiteral("MY_KEY_ABCDEFGHIJ01234"),
                      QStringLiteral("MY_KEY_ABCDEFGHIJ01234")},
        RedactionCase{"PasswordToken", QStringLiteral("Password:x then passwordAAAAbbbbCCCCdddd1"),
                      QStringLiteral("Password:x then [密钥]")},
        RedactionCase{"EverythingAtOnce", QStringLiteral("13800138000 x@y.io token_0123456789abcdef"),
                      QStringLiteral("[手机号] [邮箱] [密钥]")},
        RedactionCase{"NothingToMask", QStringLiteral("明天下午三点开会"), QStringLiteral("明天下午三点开会")}),
    [](const ::testing::TestParamInfo<RedactionCase> &info) { return std::string(info.param.name); });

// An absent edit means the row was never edited, while an empty string means an edit that left
// nothing; the table has a row for each. The remaining fields keep their defaults.
Recording edited(const std::optional<QString> &original, const std::optional<QString> &edit)
{
    Recording row;
    // Gives each row an identity of its own, as several rows are passed together in one test.
    row.id = QUuid::createUuid();
    row.originalText = original;
    row.userEditedText = edit;
    return row;
}

struct NoteCase {
    const char *name;
    Recording row;
    QString expected;
};

class CorrectionNoteTest : public ::testing::TestWithParam<NoteCase> {};

// Passes a single row, so the expected text is either one line or, when there is nothing to note,
// empty.
TEST_P(CorrectionNoteTest, OneNotePerCorrectedDictation)
{
    EXPECT_EQ(contextCorrections::correctionNotes({GetParam().row}), GetParam().expected);
}

// A note lists the words found on one side only, split at white space and compared with case. "the
// cat sat" and "a dog sat" share "sat", which leaves the、cat and a、dog. Order and repetition do
// not count, so "one two" against "two one one" gives nothing. Chinese without spaces is one word,
// so the whole sentence appears. The comparison comes before the masking: two different phone
// numbers still give a note, although both then show the same tag.
INSTANTIATE_TEST_SUITE_P(
    Rows, CorrectionNoteTest,
    ::testing::Values(
        NoteCase{"ChineseWithoutSpacesIsOneWord", edited(QStringLiteral("我们明天开会"), QStringLiteral("我们后天开会")),
                 QStringLiteral("纠正: 「我们明天开会」→「我们后天开会」")},
        NoteCase{"ACapitalisedName", edited(QStringLiteral("send it to alice today"), QStringLiteral("send it to Alice today")),
                 QStringLiteral("纠正: 「alice」→「Alice」")},
        NoteCase{"OnlyDeletedWordsKeepTheArrow", edited(QStringLiteral("well um okay"), QStringLiteral("well okay")),
                 QStringLiteral("纠正: 「um」→")},
        NoteCase{"OnlyAddedWordsHaveNoArrow", edited(QStringLiteral("see you"), QStringLiteral("see you soon")),
                 QStringLiteral("纠正: 「soon」")},
        NoteCase{"SeveralWordsJoinedByTheEnumerationComma",
                 edited(QStringLiteral("the cat sat"), QStringLiteral("a dog sat")),
                 QStringLiteral("纠正: 「the、cat」→「a、dog」")},
        NoteCase{"OnlySpacing", edited(QStringLiteral("one two"), QStringLiteral("one\n  two ")), QString()},
        NoteCase{"OnlyOrderAndRepetition", edited(QStringLiteral("one two"), QStringLiteral("two one one")), QString()},
        NoteCase{"NeverEdited", edited(QStringLiteral("text"), std::nullopt), QString()},
        NoteCase{"EditedBackToTheSame", edited(QStringLiteral("text"), QStringLiteral("text")), QString()},
        NoteCase{"AnEmptyEditGivesNoNote", edited(QStringLiteral("words"), QString()), QString()},
        NoteCase{"NoRecognisedText", edited(std::nullopt, QStringLiteral("typed")), QString()},
        NoteCase{"NotesAreRedactedToo", edited(QStringLiteral("call 13800138000"), QStringLiteral("call 13900139000")),
                 QStringLiteral("纠正: 「[手机号]」→「[手机号]」")}),
    [](const ::testing::TestParamInfo<NoteCase> &info) { return std::string(info.param.name); });

// The unedited row in the middle must leave no blank line between its neighbours, and there is no
// line break after the last note.
TEST(CorrectionNotes, NotesOfSeveralRowsAreOneALineInRowOrder)
{
    EXPECT_EQ(contextCorrections::correctionNotes({edited(QStringLiteral("a b"), QStringLiteral("a c")),
                                                  edited(QStringLiteral("x"), std::nullopt),
                                                  edited(QStringLiteral("p"), QStringLiteral("q"))}),
              QStringLiteral("纠正: 「b」→「c」\n纠正: 「p」→「q」"));
    EXPECT_EQ(contextCorrections::correctionNotes({}), QString());
}

// The e-mail rule is a scanner of its own; it must mask exactly what the pattern it stands for
// masks (leftmost first, greedy), on every small text of the characters that rule reads. The
// alphabet has no digits and none of the key words' letters, so no other rule takes part.
TEST(EmailMasking, MasksWhatTheEmailPatternMatches)
{
    // The reference: a local part, an at sign, a domain, and a last dot followed by at least two
    // ASCII letters. A change to the e-mail rule has to be made here too.
    const QRegularExpression email(QStringLiteral("[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}"));
    // The accented letter and the space lie outside the pattern's character classes, so they break
    // addresses apart. The rest are characters the pattern reads, which makes near misses and real
    // matches frequent.
    const QString alphabet = QStringLiteral("bcZ.@-_+% \u00e9");
    // The fixed seed repeats the same sequence on each run, so a failing text comes up again.
    std::mt19937 random(74);
    // Both ends of this distribution are included, hence the size minus one.
    std::uniform_int_distribution<qsizetype> pick(0, alphabet.size() - 1);
    // Zero is a possible length, so the empty text is tried as well.
    std::uniform_int_distribution<int> length(0, 24);
    for (int i = 0; i < 50'000; ++i) {
        QString text;
        // The length is drawn once, when the loop starts; drawing it in the condition would change
        // the target on each step.
        for (int n = length(random); n > 0; --n)
            text += alphabet.at(pick(random));
        // replace() works in place, so the pattern runs on a copy and the original goes to the
        // code under test.
        QString expected = text;
        expected.replace(email, QStringLiteral("[邮箱]"));
        // ASSERT ends the test at the first difference, where EXPECT could report thousands of
        // them.
        ASSERT_EQ(sensitiveTextRedaction::redactSensitiveText(text), expected) << text.toStdString();
    }
}

TEST(EmailMasking, AddressesBesideOthersAndDomainsWithoutATopLevelPart)
{
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("a@b@c.com"), QStringLiteral("a@[邮箱]")},
        {QStringLiteral("a@b.com@c.org"), QStringLiteral("[邮箱]@c.org")},
        {QStringLiteral("x@ab.cd.e and y@q.r1"), QStringLiteral("[邮箱].e and y@q.r1")},
        {QStringLiteral("first.last@sub.example.com-x"), QStringLiteral("[邮箱]-x")},
        {QStringLiteral("@example.com a@.co"), QStringLiteral("@example.com a@.co")},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(sensitiveTextRedaction::redactSensitiveText(text), expected) << text.toStdString();
}

} // namespace
