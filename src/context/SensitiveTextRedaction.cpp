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
constexpr std::array<RedactionRule, 4> kRedactionRules{{
    {R"(\d{17}[\dXx])", "[身份证号]", 0},
    {R"(1[3-9]\d{9})", "[手机号]", 0},
    {R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})", "[邮箱]", 0},
    {R"((?:sk|ak|key|token|secret|password)[_-]?[a-zA-Z0-9]{16,})", "[密钥]", UREGEX_CASE_INSENSITIVE},
}};

// Compiled patterns may be shared between threads; each use makes its own matcher.
const std::array<std::unique_ptr<icu::RegexPattern>, 4> &compiledRules()
{
    static const auto compiled = [] {
        std::array<std::unique_ptr<icu::RegexPattern>, 4> patterns;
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

} // namespace

QString redactSensitiveText(const QString &text)
{
    icu::UnicodeString redacted(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
    const auto &patterns = compiledRules();
    for (std::size_t i = 0; i < patterns.size(); ++i) {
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
