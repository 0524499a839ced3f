// Arbitrary bytes as a theme manifest: the first byte chooses which images accompany it and the
// encoding's options; the rest is decoded and, when it decodes, validated, encoded and decoded
// again. Aborts when the second decoding differs from the first or the rules judge the two
// differently, and when the version order contradicts itself.
#include "theme/ThemeDefinition.h"
#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemeValidationError.h"
#include "theme/ThemeVersion.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace talvenor;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::optional<QString> validationMessage(const ThemeDefinition &definition, const ThemeAssetRoleSet &assets)
{
    try {
        themeDefinitionValidator::validate(definition, assets);
        return std::nullopt;
    } catch (const ThemeValidationError &error) {
        check(!error.message().isEmpty());
        return error.message();
    }
}

void checkVersionOrder(const QString &version)
{
    for (const QString &other : {QStringLiteral("1.0.0"), QStringLiteral("1.0.0-rc.1"), QStringLiteral("0.0.1-")}) {
        const auto forward = ThemeVersion::compare(version, other);
        const auto backward = ThemeVersion::compare(other, version);
        if (forward == ThemeVersion::Comparison::less)
            check(backward == ThemeVersion::Comparison::greater);
        if (forward == ThemeVersion::Comparison::notComparable)
            check(backward == ThemeVersion::Comparison::notComparable);
        if (forward == ThemeVersion::Comparison::equal)
            check(backward == ThemeVersion::Comparison::equal);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    ThemeAssetRoleSet assets;
    for (std::size_t i = 0; i < kAllThemeAssetRoles.size(); ++i) {
        if (data[0] & (1u << i))
            assets.insert(kAllThemeAssetRoles[i]);
    }
    const QByteArrayView manifest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    ThemeDefinition definition;
    try {
        definition = themeJson::decode<ThemeDefinition>(manifest);
    } catch (const ThemeDecodingError &error) {
        check(!error.message().isEmpty());
        return 0;
    }
    const auto verdict = validationMessage(definition, assets);
    checkVersionOrder(definition.version);

    QByteArray encoded;
    try {
        encoded = themeJson::encode(definition, {.isPretty = bool(data[0] & 0x10), .hasSortedKeys = bool(data[0] & 0x20)});
    } catch (const ThemeEncodingError &) {
        // A number beyond the double range reads as an infinity, which JSON cannot write back; the
        // rules never admit one.
        check(verdict.has_value());
        return 0;
    }
    const auto again = themeJson::decode<ThemeDefinition>(encoded);
    check(again == definition);
    check(validationMessage(again, assets) == verdict);
    return 0;
}
