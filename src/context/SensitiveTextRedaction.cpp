#include "context/SensitiveTextRedaction.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

namespace talvenor::sensitiveTextRedaction {

namespace {

struct RedactionRule {
    const char *pattern;
    const char *replacement;
    uint32_t flags;
};

// ICU rather than QRegularExpression: "\d" has to match every decimal digit, as the rules mean.
// Identity numbers go before mobile numbers: nearly every one holds a run that reads as a mobile
// number (a birth year 19xx followed by nine digits, or a region code 13…19), and masking that
// run first would leave the rest of the identity number (its region code, or its date and
// sequence digits) in the clear.
// E-mail addresses are found by hand (maskEmailAddresses) between the second and the last rule.
// These patterns are linear in the text: each start reads a bounded stretch, or a match takes
// the whole run it read.
constexpr std::array<RedactionRule, 3> kRedactionRules{{
    {R"(\d{17}[\dXx])", "[身份证号]", 0},
    {R"(1[3-9]\d{9})", "[手机号]", 0},
    {R"((?:sk|ak|key|token|secret|password)[_-]?[a-zA-Z0-9]{16,})", "[密钥]", UREGEX_CASE_INSENSITIVE},
}};
constexpr std::size_t kEmailRuleIndex = 2;

// Compiled patterns may be shared between threads; each use makes its own matcher.
const std::array<std::unique_ptr<icu::RegexPattern>, kRedactionRules.size()> &compiledRules()
{
    static const auto compiled = [] {
        std::array<std::unique_ptr<icu::RegexPattern>, kRedactionRules.size()> patterns;
        for (std::size_t i = 0; i < kRedactionRules.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            UParseError parseError;
            patterns[i].reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(kRedactionRules[i].pattern),
                                                         kRedactionRules[i].flags, parseError, status));
            if (U_FAILURE(status))
                patterns[i].reset();
        }
        return patterns;
    }();
    return compiled;
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiAlphanumeric(char16_t c)
{
    return isAsciiLetter(c) || (c >= u'0' && c <= u'9');
}

// [a-zA-Z0-9._%+-]
bool isLocalPartCharacter(char16_t c)
{
    return isAsciiAlphanumeric(c) || c == u'.' || c == u'_' || c == u'%' || c == u'+' || c == u'-';
}

// [a-zA-Z0-9.-]
bool isDomainCharacter(char16_t c)
{
    return isAsciiAlphanumeric(c) || c == u'.' || c == u'-';
}

// Replaces what "[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}" matches, leftmost first and
// greedy as a regular expression would, in one pass. A backtracking matcher tries every start
// in a long run of local-part characters and reads the run to its end from each, which is
// quadratic; here each "@" looks back over its own local part (no "@" in it) and forward over
// its own domain run (no "@" in it either), so every character is read at most three times.
//
// For one "@": the local part is the whole run of local-part characters before it (a match
// starts as far left as it can, but not inside the previous match); the domain is the longest
// prefix of the domain-character run after it that ends in a dot, at least one character after
// the "@", followed by two letters or more; the match then takes every letter after that dot.
icu::UnicodeString maskEmailAddresses(const icu::UnicodeString &text, const icu::UnicodeString &tag)
{
    const char16_t *characters = text.getBuffer();
    const int32_t size = text.length();
    icu::UnicodeString masked;
    int32_t copiedUpTo = 0; // also where the previous match ended
    for (int32_t at = 0; at < size; ++at) {
        if (characters[at] != u'@')
            continue;
        int32_t start = at;
        while (start > copiedUpTo && isLocalPartCharacter(characters[start - 1]))
            --start;
        if (start == at)
            continue;
        int32_t runEnd = at + 1;
        while (runEnd < size && isDomainCharacter(characters[runEnd]))
            ++runEnd;
        int32_t dot = runEnd - 3;
        while (dot >= at + 2
               && !(characters[dot] == u'.' && isAsciiLetter(characters[dot + 1]) && isAsciiLetter(characters[dot + 2])))
            --dot;
        if (dot < at + 2)
            continue;
        int32_t end = dot + 3;
        while (end < size && isAsciiLetter(characters[end]))
            ++end;
        masked.append(text, copiedUpTo, start - copiedUpTo);
        masked.append(tag);
        copiedUpTo = end;
        at = end - 1;
    }
    masked.append(text, copiedUpTo, size - copiedUpTo);
    return masked;
}

} // namespace

QString redactSensitiveText(const QString &text)
{
    icu::UnicodeString redacted(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
    const auto &patterns = compiledRules();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (i == kEmailRuleIndex)
            redacted = maskEmailAddresses(redacted, icu::UnicodeString::fromUTF8("[邮箱]"));
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(patterns[i] ? patterns[i]->matcher(redacted, status) : nullptr);
        if (matcher && U_SUCCESS(status))
            redacted = matcher->replaceAll(icu::UnicodeString::fromUTF8(kRedactionRules[i].replacement), status);
        // Text that could not be masked does not leave the machine at all.
        if (!matcher || U_FAILURE(status))
            return QString();
    }
    return QString(reinterpret_cast<const QChar *>(redacted.getBuffer()), redacted.length());
}

} // namespace talvenor::sensitiveTextRedaction
