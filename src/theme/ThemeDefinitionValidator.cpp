/*
 * Decides whether a theme definition may be used, by running small yes-or-no predicates and
 * turning a failed one into an exception. validate starts with schema, id, names, version and
 * fonts, goes on to colors, capsule size and waveform, then passes both surfaces to validateLayout
 * and ends with the asset roles. Some tests lean on earlier ones: the id's length is meaningful
 * once its characters are known, and the capsule's layout limits are computed from a size already
 * found in range. A new rule therefore has to go after those it depends on.
 */
#include "theme/ThemeDefinitionValidator.h"

#include "core/LanguageManager.h"
#include "theme/ThemeDefinition.h"
#include "theme/ThemeValidationError.h"

#include <QList>
#include <QStringView>

#include <cmath>

namespace talvenor {

namespace {

// Both ends included; NaN fails.
bool isWithin(double value, double lowest, double highest)
{
    return lowest <= value && value <= highest;
}

bool isFiniteWithin(double value, double lowest, double highest)
{
    return std::isfinite(value) && isWithin(value, lowest, highest);
}

// Doubling turns half steps into whole numbers: 8.5 gives 17 and passes, while 8.25 gives 16.5,
// which rounds to 17 and fails. Halves are exact in binary, so no tolerance is needed. Infinity
// equals its own rounding and would pass, so callers test for finite values as well.
bool isOnHalfStep(double value)
{
    return 2 * value == std::round(2 * value);
}

bool isHalfStepWithin(double value, double lowest, double highest)
{
    return isFiniteWithin(value, lowest, highest) && isOnHalfStep(value);
}

// Text of nothing but whitespace counts as missing, not just the empty string.
bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool isLowerAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

bool isAsciiAlphanumericOrHyphen(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
}


// 0 or a number without leading zeros.
bool isSemVerNumber(QStringView piece)
{
    if (piece.isEmpty())
        return false;
    for (const QChar c : piece) {
        // Compared by code unit because QChar::isDigit would also accept the digits of other
        // scripts.
        if (c < u'0' || c > u'9')
            return false;
    }
    // "0" and "10" pass, "01" does not.
    return piece.size() == 1 || piece.front() != u'0';
}

// Dot-separated non-empty runs of ASCII letters, digits and "-".
bool isSemVerIdentifierList(QStringView text)
{
    // Splitting keeps empty pieces, and an empty text gives one of them, so "1.0.0-", "1.0.0+" and
    // "1.0.0-a..b" all fail here.
    for (const QStringView identifier : text.split(u'.')) {
        if (identifier.isEmpty())
            return false;
        for (const QChar c : identifier) {
            if (!isAsciiAlphanumericOrHyphen(c))
                return false;
        }
    }
    return true;
}

// Semantic Versioning 2.0.0: MAJOR.MINOR.PATCH[-pre.release][+build.metadata]. The core holds no
// "-" or "+", so the first of each splits the text.
bool isSemVer(const QString &version)
{
    QStringView rest(version);
    // The "+" has to be cut off before the "-" is looked for, since build metadata may hold
    // hyphens itself. "1.2.3-rc.1+build-7" gives "build-7", then "rc.1", then the core "1.2.3";
    // searching for the hyphen first would misread "1.2.3+build-7" as having a pre-release part.
    if (const qsizetype plus = rest.indexOf(u'+'); plus >= 0) {
        if (!isSemVerIdentifierList(rest.sliced(plus + 1)))
            return false;
        rest = rest.first(plus);
    }
    if (const qsizetype hyphen = rest.indexOf(u'-'); hyphen >= 0) {
        if (!isSemVerIdentifierList(rest.sliced(hyphen + 1)))
            return false;
        rest = rest.first(hyphen);
    }
    const auto core = rest.split(u'.');
    if (core.size() != 3)
        return false;
    for (const QStringView number : core) {
        if (!isSemVerNumber(number))
            return false;
    }
    return true;
}

// The overlay is optional, but when present it may only be white or black, with an opacity held to
// the same 0 to 1 range as the reference's own.
bool isValidColorReference(const ThemeColorReference &reference)
{
    if (!isFiniteWithin(reference.opacity, 0, 1))
        return false;
    if (!reference.overlay)
        return true;
    const ThemeColorOverlay &overlay = *reference.overlay;
    return (overlay.role == ThemeColorRole::white || overlay.role == ThemeColorRole::black)
        && isFiniteWithin(overlay.opacity, 0, 1);
}

bool areColorReferencesValid(const ThemeDefinition &definition)
{
    // A color reference added to the definition must be added here too, or its opacity and overlay
    // go unchecked. Pointers avoid copying the references.
    const ThemeColorReference *const references[] = {
        &definition.actions.primary.background,
        &definition.actions.primary.content,
        &definition.actions.primary.border,
        &definition.actions.secondary.background,
        &definition.actions.secondary.content,
        &definition.actions.secondary.border,
        &definition.feedback.progress,
        &definition.feedback.successIndicator,
        &definition.feedback.warningIndicator,
        &definition.feedback.dangerBackground,
        &definition.feedback.dangerContent,
        &definition.waveform.color,
        &definition.capsule.background.color,
        &definition.capsule.content,
        &definition.capsule.border,
        &definition.resultPanel.background.color,
        &definition.resultPanel.content,
        &definition.resultPanel.border,
    };
    for (const ThemeColorReference *reference : references) {
        if (!isValidColorReference(*reference))
            return false;
    }
    for (const ThemeSurfaceStyle *surface : {&definition.capsule, &definition.resultPanel}) {
        // Decoration fills are optional, so they can't stand in the list above. One that is
        // present is checked even when the decoration's kind is not fill.
        const auto &fill = surface->foregroundDecoration.fill;
        if (fill && !isValidColorReference(*fill))
            return false;
    }
    return true;
}

bool areTextSizesValid(const ThemeTypography &typography)
{
    // The order matters: the range tests below pick the sizes by index, and each has its own
    // limits.
    const double sizes[] = {typography.capsuleText.pointSize, typography.resultBody.pointSize,
                            typography.resultAction.pointSize};
    if (!isWithin(sizes[0], 8, 24) || !isWithin(sizes[1], 10, 24) || !isWithin(sizes[2], 9, 18))
        return false;
    for (const double size : sizes) {
        if (!std::isfinite(size) || !isOnHalfStep(size))
            return false;
    }
    return true;
}

bool isWaveformValid(const ThemeDefinition &definition)
{
    const ThemeWaveformTokens &waveform = definition.waveform;
    // The tallest bar must fit between the capsule's vertical insets: a height of 40 with 6 above
    // and 6 below leaves 28, so a maximum bar height of 28 passes and 29 fails. The insets have
    // not been range-checked yet at this point; a negative one would enlarge the room here, but
    // validateLayout refuses it afterwards.
    const double paddedHeight =
        definition.capsuleSize.height - definition.capsule.contentInsets.top - definition.capsule.contentInsets.bottom;
    return waveform.barCount >= 3 && waveform.barCount <= 12 && isWithin(waveform.barWidth, 2, 10)
        && isWithin(waveform.barSpacing, 1, 10) && isWithin(waveform.minimumBarHeight, 1, 8)
        && waveform.maximumBarHeight > waveform.minimumBarHeight && isWithin(waveform.maximumBarHeight, 12, 32)
        && paddedHeight >= waveform.maximumBarHeight;
}

bool isInsetValid(double inset)
{
    // -0 counts as zero, which the comparison does by itself.
    return isFiniteWithin(inset, 0, 160);
}

// The offset needs no separate finite test: the absolute value of NaN or infinity is never at most
// 256. Offsets may be negative, the scale may not.
bool isImagePlacementValid(double scale, const ThemeOffset &offset)
{
    return isFiniteWithin(scale, 0.1, 4) && std::abs(offset.x) <= 256 && std::abs(offset.y) <= 256;
}

// Naming no asset passes; a named role must be among those whose image data came along.
bool isAssetAvailable(const std::optional<ThemeAssetRole> &asset, const ThemeAssetRoleSet &availableAssets)
{
    return !asset || availableAssets.contains(*asset);
}

bool usesOwnRoleOrNone(const std::optional<ThemeAssetRole> &asset, ThemeAssetRole ownRole)
{
    return !asset || *asset == ownRole;
}

// In the interface's language when its tables are loaded, else in English like the other rules.
QString themeIdTooLongSentence()
{
    const auto key = "theme.validation.id_too_long";
    // Getting the key itself back is taken to mean that no translation was found. Either sentence
    // needs its %1, which becomes 246: 255 less the nine characters of ".tlvtheme".
    const QString localized = localizedString(key);
    const QString sentence = localized == QLatin1String(key)
        ? QStringLiteral("Theme ID can have at most %1 characters.")
        : localized;
    return sentence.arg(themeDefinitionValidator::kMaximumThemeIdLength);
}

// Being noreturn, it needs no return after it at the call sites. Messages must be Latin-1, as they
// are converted from it.
[[noreturn]] void reject(const char *message)
{
    throw ThemeValidationError(QString::fromLatin1(message));
}

} // namespace

// Anchored at the very ends of the text (a trailing newline fails too).
bool themeDefinitionValidator::isValidThemeId(const QString &id)
{
    // The first character is held to a narrower set than the rest, so "a.b" passes while ".b",
    // "_b" and "-b" fail.
    if (id.isEmpty() || !isLowerAsciiLetterOrDigit(id.front()))
        return false;
    for (const QChar c : id) {
        if (!isLowerAsciiLetterOrDigit(c) && c != u'.' && c != u'_' && c != u'-')
            return false;
    }
    return true;
}

bool themeDefinitionValidator::paletteIsValid(const ThemeColorPalette &palette)
{
    for (const ThemePaletteColor *color :
         {&palette.primary, &palette.secondary, &palette.accent, &palette.success, &palette.warning, &palette.danger}) {
        if (!isFiniteWithin(color->red, 0, 1) || !isFiniteWithin(color->green, 0, 1)
            || !isFiniteWithin(color->blue, 0, 1))
            return false;
    }
    return true;
}

void themeDefinitionValidator::validateLayout(const ThemeSurfaceStyle &surface, double availableWidth,
                                              double availableHeight, double minimumCornerRadius,
                                              double maximumCornerRadius, const ThemeAssetRoleSet &availableAssets)
{
    const ThemeInsets &insets = surface.contentInsets;
    if (!isWithin(surface.cornerRadius, minimumCornerRadius, maximumCornerRadius)
        || !isHalfStepWithin(surface.borderWidth, 0.5, 8) || !isInsetValid(insets.top) || !isInsetValid(insets.leading)
        || !isInsetValid(insets.bottom) || !isInsetValid(insets.trailing))
        reject("Surface layout values are invalid.");
    // Runs after each inset is known to be finite and not negative, so one side cannot offset the
    // other. A sum equal to the room still passes: with 84 available, 42 and 42 are accepted, 43
    // and 42 are not.
    if (insets.leading + insets.trailing > availableWidth || insets.top + insets.bottom > availableHeight)
        reject("Content insets leave too little room for functional content.");
    if (!isAssetAvailable(surface.background.asset, availableAssets))
        reject("Image layers require their declared asset.");
    if (!isImagePlacementValid(surface.background.scale, surface.background.offset))
        reject("Image layout values are invalid.");
    // Only the color's presence depends on the kind. The asset, scale and offset tests below apply
    // to every decoration, so a fill with an out-of-range scale is refused too.
    const ThemeLayerSource &decoration = surface.foregroundDecoration;
    if (decoration.kind == ThemeLayerKind::fill && !decoration.fill)
        reject("Fill layers require a color.");
    if (!isAssetAvailable(decoration.asset, availableAssets))
        reject("Image layers require their declared asset.");
    if (!isImagePlacementValid(decoration.scale, decoration.offset))
        reject("Image layout values are invalid.");
}

void themeDefinitionValidator::validate(const ThemeDefinition &definition, const ThemeAssetRoleSet &availableAssets)
{
    // Only the current version passes; older and newer ones are both refused.
    if (definition.schemaVersion != ThemeDefinition::kCurrentSchemaVersion)
        throw ThemeValidationError(QStringLiteral("Unsupported Theme schema version %1.").arg(definition.schemaVersion));
    if (!isValidThemeId(definition.id))
        reject("Theme ID contains unsupported characters.");
    // Must follow the character test: an id that passed it is pure ASCII, so size(), which counts
    // UTF-16 units, also gives the bytes it takes in a file name.
    if (definition.id.size() > kMaximumThemeIdLength)
        throw ThemeValidationError(themeIdTooLongSentence());
    if (isBlank(definition.name) || isBlank(definition.author))
        reject("Theme name and author are required.");
    if (!isSemVer(definition.version))
        reject("Theme version must use SemVer.");

    const ThemeFontReference &font = definition.typography.font;
    if (isBlank(font.postScriptName))
        reject("Theme font name is required.");
    // The packaged format and the font's kind must agree in both directions: a system font has
    // none, an embedded one must state it.
    if (font.kind == ThemeFontSourceKind::system && font.format)
        reject("System fonts cannot declare a packaged font format.");
    if (font.kind == ThemeFontSourceKind::embedded && !font.format)
        reject("Embedded fonts must declare their packaged format.");
    if (!areTextSizesValid(definition.typography))
        reject("Theme typography sizes are outside the supported range or step.");

    if (!paletteIsValid(definition.palette))
        reject("Palette RGB values must be between 0 and 1.");
    if (!areColorReferencesValid(definition))
        reject("Color references contain an invalid opacity or overlay role.");
    if (!isHalfStepWithin(definition.actions.borderWidth, 0.5, 8))
        reject("Action border width is outside the supported range or step.");
    if (!isFiniteWithin(definition.capsuleSize.width, 80, 240) || !isFiniteWithin(definition.capsuleSize.height, 28, 72))
        reject("Capsule size is outside the supported range.");
    if (!isWaveformValid(definition))
        reject("Waveform values are outside the supported range.");

    const ThemeCapsuleSizeTokens &size = definition.capsuleSize;
    // The size is already known to be 80 to 240 by 28 to 72, so the room for insets is 44 to 204
    // by 16 to 60. The corner radius may reach half the height: 20 for a capsule 40 high, which
    // rounds its ends fully.
    validateLayout(definition.capsule, std::max(0.0, size.width - 36), std::max(0.0, size.height - 12), 0,
                   std::max(0.0, size.height * 0.5), availableAssets);
    validateLayout(definition.resultPanel, 320, 200, 0, 64, availableAssets);

    // Being supplied is not enough: each layer may name only its own role, so the capsule cannot
    // borrow the panel's image even when that image is available.
    if (!usesOwnRoleOrNone(definition.capsule.background.asset, ThemeAssetRole::capsuleBackground)
        || !usesOwnRoleOrNone(definition.capsule.foregroundDecoration.asset, ThemeAssetRole::capsuleForeground)
        || !usesOwnRoleOrNone(definition.resultPanel.background.asset, ThemeAssetRole::panelBackground)
        || !usesOwnRoleOrNone(definition.resultPanel.foregroundDecoration.asset, ThemeAssetRole::panelForeground))
        reject("Theme assets must use their fixed surface role.");
}

} // namespace talvenor
