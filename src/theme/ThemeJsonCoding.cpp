/*
 * Converts theme records to and from JSON by walking one shared list of members per record.
 * Decoding parses the bytes into a tree, then decodeToken recurses through tokenFields with a
 * ManifestFieldReader and stops at the first mismatch with a ThemeDecodingError. Encoding recurses
 * through the same lists with a ManifestFieldWriter into an ordered tree, which is then dumped as
 * text or handed out as it is. Both directions pass a chain of ManifestPath nodes down the call
 * stack so that an error can name its place. The functions share no mutable state.
 */
#include "theme/ThemeJsonCoding.h"

#include "theme/ThemeDefinition.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <limits>
#include <type_traits>

namespace talvenor {

namespace {

using ManifestJson = nlohmann::json;
using OrderedManifestJson = nlohmann::ordered_json;

// The way from the top to one value; the text is built only for an error.
struct ManifestPath {
    // Points at the caller's node on the stack, so a path is valid only while the calls above it
    // are still running; never store one. The top node has neither parent nor key.
    const ManifestPath *parent = nullptr;
    const char *key = nullptr;
};

QString manifestPathText(const ManifestPath &path)
{
    QString text;
    // Walks from the innermost member outwards and puts each key in front: "red" becomes
    // "primary.red", then "palette.primary.red". The top node's null key ends the walk, so an
    // error at the top gives an empty text.
    for (const ManifestPath *step = &path; step && step->key; step = step->parent)
        text.prepend(text.isEmpty() ? QString::fromUtf8(step->key) : QString::fromUtf8(step->key) + u'.');
    return text;
}

// Never returns, which lets the decoders use the value right after a failed check without an else
// branch.
[[noreturn]] void failDecoding(ThemeDecodingError::Reason reason, const ManifestPath &path, const char *expected = "")
{
    throw ThemeDecodingError(reason, manifestPathText(path), QString::fromLatin1(expected));
}

// Accepts a record both const and mutable, so the encoder can pass a const value to the same
// tokenFields the decoder fills. The match is otherwise exact: no conversion can lead a record to
// another record's list.
template<typename S, typename T>
concept SameTokenAs = std::same_as<std::remove_const_t<S>, T>;

// Tells the reader and the writer at compile time whether a field may be absent. A member becomes
// optional in JSON just by being declared std::optional in its record.
template<typename T>
struct IsOptionalField : std::false_type {};
template<typename T>
struct IsOptionalField<std::optional<T>> : std::true_type {};

// The argument's value is ignored; its type alone picks the table. A new enumeration used in a
// record needs an overload here, ahead of the templates that call it.
const auto &enumTableOf(ThemeColorRole) { return kThemeColorRoleTable; }
const auto &enumTableOf(ThemeLayerKind) { return kThemeLayerKindTable; }
const auto &enumTableOf(ThemeProgressStyle) { return kThemeProgressStyleTable; }
const auto &enumTableOf(ThemeAssetRole) { return kThemeAssetRoleTable; }
const auto &enumTableOf(ThemeFontSourceKind) { return kThemeFontSourceKindTable; }
const auto &enumTableOf(ThemeFontFormat) { return kThemeFontFormatTable; }
const auto &enumTableOf(ThemeFontWeight) { return kThemeFontWeightTable; }

// One description of each record's members, in declaration order, walked by the decoder and
// by the encoder alike. A text style is coded by hand for its older "bold" form.

void tokenFields(auto &visit, SameTokenAs<ThemePaletteColor> auto &value)
{
    // The quoted keys are the stored format. Renaming a C++ member is harmless if its key stays,
    // but changing a key makes manifests written before fail with a missing key, or silently lose
    // the value where the field is optional.
    visit("red", value.red);
    visit("green", value.green);
    visit("blue", value.blue);
}

void tokenFields(auto &visit, SameTokenAs<ThemeColorPalette> auto &value)
{
    visit("primary", value.primary);
    visit("secondary", value.secondary);
    visit("accent", value.accent);
    visit("success", value.success);
    visit("warning", value.warning);
    visit("danger", value.danger);
}

void tokenFields(auto &visit, SameTokenAs<ThemeColorOverlay> auto &value)
{
    visit("role", value.role);
    visit("opacity", value.opacity);
}

void tokenFields(auto &visit, SameTokenAs<ThemeColorReference> auto &value)
{
    visit("role", value.role);
    visit("opacity", value.opacity);
    visit("overlay", value.overlay);
}

void tokenFields(auto &visit, SameTokenAs<ThemeColor> auto &value)
{
    visit("red", value.red);
    visit("green", value.green);
    visit("blue", value.blue);
    visit("alpha", value.alpha);
}

void tokenFields(auto &visit, SameTokenAs<ThemeActionColors> auto &value)
{
    visit("background", value.background);
    visit("content", value.content);
    visit("border", value.border);
}

void tokenFields(auto &visit, SameTokenAs<ThemeActionColorStyles> auto &value)
{
    visit("primary", value.primary);
    visit("secondary", value.secondary);
    visit("borderEnabled", value.borderEnabled);
    visit("borderWidth", value.borderWidth);
}

void tokenFields(auto &visit, SameTokenAs<ThemeFeedbackColors> auto &value)
{
    visit("progress", value.progress);
    visit("successIndicator", value.successIndicator);
    visit("warningIndicator", value.warningIndicator);
    visit("dangerBackground", value.dangerBackground);
    visit("dangerContent", value.dangerContent);
}

void tokenFields(auto &visit, SameTokenAs<ThemeInsets> auto &value)
{
    visit("top", value.top);
    visit("leading", value.leading);
    visit("bottom", value.bottom);
    visit("trailing", value.trailing);
}

void tokenFields(auto &visit, SameTokenAs<ThemeOffset> auto &value)
{
    visit("x", value.x);
    visit("y", value.y);
}

void tokenFields(auto &visit, SameTokenAs<ThemeCapsuleSizeTokens> auto &value)
{
    visit("width", value.width);
    visit("height", value.height);
}

void tokenFields(auto &visit, SameTokenAs<ThemeWaveformTokens> auto &value)
{
    visit("color", value.color);
    visit("barCount", value.barCount);
    visit("barWidth", value.barWidth);
    visit("barSpacing", value.barSpacing);
    visit("minimumBarHeight", value.minimumBarHeight);
    visit("maximumBarHeight", value.maximumBarHeight);
}

void tokenFields(auto &visit, SameTokenAs<ThemeBackgroundSource> auto &value)
{
    visit("kind", value.kind);
    visit("color", value.color);
    visit("asset", value.asset);
    visit("scale", value.scale);
    visit("offset", value.offset);
    visit("clipsToShape", value.clipsToShape);
    visit("usesColorUnderImage", value.usesColorUnderImage);
}

void tokenFields(auto &visit, SameTokenAs<ThemeLayerSource> auto &value)
{
    visit("kind", value.kind);
    visit("fill", value.fill);
    visit("asset", value.asset);
    visit("scale", value.scale);
    visit("offset", value.offset);
    visit("clipsToShape", value.clipsToShape);
}

void tokenFields(auto &visit, SameTokenAs<ThemeSurfaceStyle> auto &value)
{
    visit("background", value.background);
    visit("foregroundDecoration", value.foregroundDecoration);
    visit("content", value.content);
    visit("contentInsets", value.contentInsets);
    visit("borderEnabled", value.borderEnabled);
    visit("border", value.border);
    visit("borderWidth", value.borderWidth);
    visit("cornerRadius", value.cornerRadius);
    visit("progressStyle", value.progressStyle);
}

void tokenFields(auto &visit, SameTokenAs<ThemeFontReference> auto &value)
{
    visit("kind", value.kind);
    visit("postScriptName", value.postScriptName);
    visit("format", value.format);
}

void tokenFields(auto &visit, SameTokenAs<ThemeTypography> auto &value)
{
    visit("font", value.font);
    visit("capsuleText", value.capsuleText);
    visit("resultBody", value.resultBody);
    visit("resultAction", value.resultAction);
}

void tokenFields(auto &visit, SameTokenAs<ThemeDefinition> auto &value)
{
    // The order here is also the order of checking: when several required members are missing, the
    // error names the first one listed. It is the order of the written members too, unless sorted
    // keys are asked for.
    visit("schemaVersion", value.schemaVersion);
    visit("id", value.id);
    visit("name", value.name);
    visit("version", value.version);
    visit("author", value.author);
    visit("themeDescription", value.themeDescription);
    visit("palette", value.palette);
    visit("actions", value.actions);
    visit("feedback", value.feedback);
    visit("typography", value.typography);
    visit("waveform", value.waveform);
    visit("capsuleSize", value.capsuleSize);
    visit("capsule", value.capsule);
    visit("resultPanel", value.resultPanel);
}

// Decoding.

// A member that is missing or holds null counts as absent.
const ManifestJson *manifestMember(const ManifestJson &object, const char *key)
{
    // The returned pointer refers into the parsed tree and lives only as long as that tree.
    // Because null is treated like a missing key, a required member set to null is reported as
    // missingKey, not as wrongType.
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

void decodeToken(const ManifestJson &value, const ManifestPath &path, double &out)
{
    // Whole numbers pass as well, so 1 decodes as 1.0.
    if (!value.is_number())
        failDecoding(ThemeDecodingError::Reason::wrongType, path, "a number");
    out = value.get<double>();
}

void decodeToken(const ManifestJson &value, const ManifestPath &path, qint64 &out)
{
    // nlohmann::json calls unsigned values integers too, and its parser stores non-negative whole
    // numbers as unsigned. This branch therefore takes the negative ones, which already fit the
    // range.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return;
    }
    if (value.is_number_unsigned()) {
        const auto unsignedValue = value.get<std::uint64_t>();
        // 9223372036854775807 is accepted; 9223372036854775808 does not fit and falls through to
        // the error at the end instead of wrapping to a negative number.
        if (unsignedValue <= std::uint64_t(std::numeric_limits<qint64>::max())) {
            out = qint64(unsignedValue);
            return;
        }
    } else if (value.is_number_float()) {
        // 6.0 is the integer 6; 6.5 and 1e19 are not integers of this range. 2^63 itself is the
        // first double past the range.
        const double number = value.get<double>();
        // The range has to be tested before the cast, since converting a double outside the
        // integer's range is undefined behaviour. The lower bound is included because -2^63 is
        // itself a valid qint64.
        if (std::trunc(number) == number && number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
            out = qint64(number);
            return;
        }
    }
    failDecoding(ThemeDecodingError::Reason::wrongType, path, "an integer");
}

void decodeToken(const ManifestJson &value, const ManifestPath &path, bool &out)
{
    if (!value.is_boolean())
        failDecoding(ThemeDecodingError::Reason::wrongType, path, "true or false");
    out = value.get<bool>();
}

void decodeToken(const ManifestJson &value, const ManifestPath &path, QString &out)
{
    if (!value.is_string())
        failDecoding(ThemeDecodingError::Reason::wrongType, path, "a text");
    out = QString::fromStdString(value.get_ref<const std::string &>());
}

template<typename Enum>
    requires std::is_enum_v<Enum>
void decodeToken(const ManifestJson &value, const ManifestPath &path, Enum &out)
{
    if (!value.is_string())
        failDecoding(ThemeDecodingError::Reason::wrongType, path, "a text");
    // Enum{} serves only to choose the table. A text the table does not hold gives unknownValue,
    // which keeps it apart from a value that is not a text at all.
    const auto decoded = enumTableOf(Enum{}).value(value.get_ref<const std::string &>());
    if (!decoded)
        failDecoding(ThemeDecodingError::Reason::unknownValue, path);
    out = *decoded;
}

// Must be declared before ManifestFieldReader. Otherwise its call for a text style would choose
// the generic record template, and there is no tokenFields for that type.
void decodeToken(const ManifestJson &value, const ManifestPath &path, ThemeTextStyle &out);

template<typename Record>
    requires std::is_class_v<Record>
void decodeToken(const ManifestJson &value, const ManifestPath &path, Record &out);

// The visitor that tokenFields calls once per member while decoding. It holds references only, so
// it must not outlive the object and path it was made from.
struct ManifestFieldReader {
    const ManifestJson &object;
    const ManifestPath &path;

    template<typename Field>
    void operator()(const char *key, Field &field) const
    {
        const ManifestPath fieldPath{&path, key};
        const ManifestJson *member = manifestMember(object, key);
        if constexpr (IsOptionalField<Field>::value) {
            if (!member) {
                // Clears whatever default the record gave the field, so an absent optional member
                // always decodes as empty.
                field.reset();
                return;
            }
            typename Field::value_type decoded{};
            decodeToken(*member, fieldPath, decoded);
            field = std::move(decoded);
        } else {
            if (!member)
                failDecoding(ThemeDecodingError::Reason::missingKey, fieldPath);
            // Decodes straight into the record, so a failure further on leaves it partly filled.
            // That does not reach the caller of themeJson::decode, whose local value is dropped
            // when the exception passes.
            decodeToken(*member, fieldPath, field);
        }
    }
};

void requireManifestObject(const ManifestJson &value, const ManifestPath &path)
{
    if (!value.is_object())
        failDecoding(ThemeDecodingError::Reason::wrongType, path, "an object");
}

// QString is a class as well, but its own non-template overload wins over this template. Any other
// class without an overload needs a tokenFields list to compile.
template<typename Record>
    requires std::is_class_v<Record>
void decodeToken(const ManifestJson &value, const ManifestPath &path, Record &out)
{
    requireManifestObject(value, path);
    const ManifestFieldReader reader{value, path};
    tokenFields(reader, out);
}

// The older form stored only whether a style was bold.
void decodeToken(const ManifestJson &value, const ManifestPath &path, ThemeTextStyle &out)
{
    requireManifestObject(value, path);
    const ManifestFieldReader reader{value, path};
    reader("pointSize", out.pointSize);
    // Read through an optional so that a missing weight is not an error. A weight that is present
    // but has the wrong type or an unknown text still fails and does not fall back to "bold".
    std::optional<ThemeFontWeight> weight;
    reader("weight", weight);
    if (weight) {
        out.weight = *weight;
        return;
    }
    // Reached only without a weight, so "weight" wins when both are stored. With "bold": true the
    // style becomes bold; with false, null or no such key it becomes regular.
    std::optional<bool> bold;
    reader("bold", bold);
    out.weight = bold.value_or(false) ? ThemeFontWeight::bold : ThemeFontWeight::regular;
}

// Encoding.

OrderedManifestJson encodeToken(double value, const ManifestPath &path)
{
    // nlohmann::json would write NaN or an infinity as null, which decoding then takes for a
    // missing member. Throwing here keeps such a manifest from being written.
    if (!std::isfinite(value))
        throw ThemeEncodingError(manifestPathText(path));
    return value;
}

OrderedManifestJson encodeToken(qint64 value, const ManifestPath &)
{
    return std::int64_t(value);
}

OrderedManifestJson encodeToken(bool value, const ManifestPath &)
{
    return value;
}

OrderedManifestJson encodeToken(const QString &value, const ManifestPath &)
{
    return value.toStdString();
}

template<typename Enum>
    requires std::is_enum_v<Enum>
OrderedManifestJson encodeToken(Enum value, const ManifestPath &)
{
    return enumTableOf(value).text(value).toStdString();
}

// Declared ahead of ManifestFieldWriter for the same reason as its decoding counterpart: the
// writer must find this overload, not the generic template.
OrderedManifestJson encodeToken(const ThemeTextStyle &value, const ManifestPath &path);

template<typename Record>
    requires std::is_class_v<Record>
OrderedManifestJson encodeToken(const Record &value, const ManifestPath &path);

struct ManifestFieldWriter {
    OrderedManifestJson &object;
    const ManifestPath &path;

    template<typename Field>
    void operator()(const char *key, const Field &field) const
    {
        const ManifestPath fieldPath{&path, key};
        if constexpr (IsOptionalField<Field>::value) {
            // An empty optional writes no key at all, never null, and reads back as empty.
            if (field)
                object[key] = encodeToken(*field, fieldPath);
        } else {
            object[key] = encodeToken(field, fieldPath);
        }
    }
};

template<typename Record>
    requires std::is_class_v<Record>
OrderedManifestJson encodeToken(const Record &value, const ManifestPath &path)
{
    // Starts as an explicit object because a default-constructed JSON value is null. A record
    // whose optional fields are all empty thus encodes as {} and can be decoded again.
    OrderedManifestJson object = OrderedManifestJson::object();
    const ManifestFieldWriter writer{object, path};
    tokenFields(writer, value);
    return object;
}

// Writes only the weight, so a style read from the "bold" form is stored in the newer form the
// next time it is encoded.
OrderedManifestJson encodeToken(const ThemeTextStyle &value, const ManifestPath &path)
{
    OrderedManifestJson object = OrderedManifestJson::object();
    const ManifestFieldWriter writer{object, path};
    writer("pointSize", value.pointSize);
    writer("weight", value.weight);
    return object;
}

// For wrongType with "a number" and the path "palette.primary.red" the text is: Theme manifest
// needs a number at "palette.primary.red". The malformedJson case leaves the switch for the last
// return, as it has no place to name.
QString decodingMessage(ThemeDecodingError::Reason reason, const QString &keyPath, const QString &expected)
{
    const QString where =
        keyPath.isEmpty() ? QStringLiteral("at the top level") : QStringLiteral("at \"%1\"").arg(keyPath);
    switch (reason) {
    case ThemeDecodingError::Reason::malformedJson:
        break;
    case ThemeDecodingError::Reason::missingKey:
        return QStringLiteral("Theme manifest is missing the value %1.").arg(where);
    case ThemeDecodingError::Reason::wrongType:
        return QStringLiteral("Theme manifest needs %1 %2.").arg(expected, where);
    case ThemeDecodingError::Reason::unknownValue:
        return QStringLiteral("Theme manifest has an unknown value %1.").arg(where);
    }
    return QStringLiteral("Theme manifest is not valid JSON.");
}

} // namespace

// The base class is built first, so the message reads keyPath before it is moved into the member.
// Moving it any earlier would empty the path in the message.
ThemeDecodingError::ThemeDecodingError(Reason reason, QString keyPath, QString expected)
    : ThemeError(decodingMessage(reason, keyPath, expected))
    , m_reason(reason)
    , m_keyPath(std::move(keyPath))
{
}

ThemeEncodingError::ThemeEncodingError(QString keyPath)
    : ThemeError(QStringLiteral("Theme value at \"%1\" is not a finite number.").arg(keyPath))
    , m_keyPath(std::move(keyPath))
{
}

template<typename T>
T themeJson::decode(QByteArrayView data)
{
    // With exceptions turned off, a syntax error or text after the value yields a discarded
    // result, which becomes our own error below. A document that is just null parses well and
    // fails later as a wrong type at the top level.
    const ManifestJson json = ManifestJson::parse(data.begin(), data.end(), nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded())
        throw ThemeDecodingError(ThemeDecodingError::Reason::malformedJson, {});
    T value{};
    decodeToken(json, ManifestPath{}, value);
    return value;
}

template<typename T>
QByteArray themeJson::encode(const T &value, ThemeJsonFormat format)
{
    const OrderedManifestJson json = encodeToken(value, ManifestPath{});
    // An indent of -1 makes nlohmann::json write everything on one line; 2 puts each member on its
    // own line, indented by two spaces per level.
    const int indent = format.isPretty ? 2 : -1;
    // nlohmann::json keeps its members in a std::map, so a copy into it sorts them by name.
    const std::string text = format.hasSortedKeys ? ManifestJson(json).dump(indent) : json.dump(indent);
    return QByteArray::fromStdString(text);
}

nlohmann::ordered_json themeJson::encodeTree(const ThemeDefinition &definition)
{
    return encodeToken(definition, ManifestPath{});
}

// The template bodies are visible only in this source file, so other files can link only against
// the types instantiated here. A new token type that is coded on its own needs a line below
// besides its tokenFields list.
#define TALVENOR_THEME_JSON_TYPE(Type)                                                                     \
    template Type themeJson::decode<Type>(QByteArrayView);                                                  \
    template QByteArray themeJson::encode<Type>(const Type &, ThemeJsonFormat);

TALVENOR_THEME_JSON_TYPE(ThemeDefinition)
TALVENOR_THEME_JSON_TYPE(ThemePaletteColor)
TALVENOR_THEME_JSON_TYPE(ThemeColorPalette)
TALVENOR_THEME_JSON_TYPE(ThemeColorOverlay)
TALVENOR_THEME_JSON_TYPE(ThemeColorReference)
TALVENOR_THEME_JSON_TYPE(ThemeColor)
TALVENOR_THEME_JSON_TYPE(ThemeActionColors)
TALVENOR_THEME_JSON_TYPE(ThemeActionColorStyles)
TALVENOR_THEME_JSON_TYPE(ThemeFeedbackColors)
TALVENOR_THEME_JSON_TYPE(ThemeInsets)
TALVENOR_THEME_JSON_TYPE(ThemeOffset)
TALVENOR_THEME_JSON_TYPE(ThemeCapsuleSizeTokens)
TALVENOR_THEME_JSON_TYPE(ThemeWaveformTokens)
TALVENOR_THEME_JSON_TYPE(ThemeBackgroundSource)
TALVENOR_THEME_JSON_TYPE(ThemeLayerSource)
TALVENOR_THEME_JSON_TYPE(ThemeSurfaceStyle)
TALVENOR_THEME_JSON_TYPE(ThemeFontReference)
TALVENOR_THEME_JSON_TYPE(ThemeTextStyle)
TALVENOR_THEME_JSON_TYPE(ThemeTypography)

#undef TALVENOR_THEME_JSON_TYPE

} // namespace talvenor
