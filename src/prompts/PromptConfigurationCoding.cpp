/*
 * Converts the prompt configuration to and from its JSON bytes. Reading goes from decode() through
 * decodeConfiguration() to one helper per nested value; a helper reports unusable input by
 * throwing DecodeFailure, which decode() turns into an absent result unless a fallback on the way
 * catches it. After the fields are read, older forms are mapped to a level, and the template and
 * base instruction are derived from that level last. Writing builds an ordered document whose
 * shapes the readers accept.
 */
#include "prompts/PromptConfigurationCoding.h"

#include "core/JsonFields.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace talvenor {

namespace {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

using jsonFields::DecodeFailure;
using jsonFields::member;
using jsonFields::optionalEnum;
using jsonFields::optionalText;
using jsonFields::requiredText;
using jsonFields::textValue;

// Accepts the 8-4-4-4-12 hexadecimal form in either case, without braces. The pattern is needed
// because QUuid::fromString returns a null id for malformed text instead of failing, and several
// damaged entries would then share one id.
QUuid requiredUuid(const Json &object, const char *key)
{
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    const QString text = requiredText(object, key);
    if (!canonical.match(text).hasMatch())
        throw DecodeFailure{};
    return QUuid::fromString(text);
}

// One element that is not text fails the whole list, so callers never receive part of it.
QStringList textList(const Json &value)
{
    if (!value.is_array())
        throw DecodeFailure{};
    QStringList texts;
    for (const Json &element : value)
        texts.append(textValue(element));
    return texts;
}

// Reads a flat array in steps of two: [template, text, template, text] gives two overrides. An odd
// length or an unknown template name fails the document, while a missing member means no
// overrides. If a template is repeated, its last text wins.
std::map<BaseInstructionTemplate, QString> decodeOverrides(const Json &object)
{
    std::map<BaseInstructionTemplate, QString> overrides;
    const Json *value = member(object, "templateOverrides");
    if (!value)
        return overrides;
    if (!value->is_array() || value->size() % 2 != 0)
        throw DecodeFailure{};
    for (std::size_t i = 0; i < value->size(); i += 2) {
        const auto instructionTemplate = kBaseInstructionTemplateTable.value(textValue((*value)[i]));
        if (!instructionTemplate)
            throw DecodeFailure{};
        overrides[*instructionTemplate] = textValue((*value)[i + 1]);
    }
    return overrides;
}

// Fails on a bad id or name, but not on unreadable prompt lines: those leave an entry that may
// have no lines at all.
AppPrompt decodeAppPrompt(const Json &value)
{
    if (!value.is_object())
        throw DecodeFailure{};
    AppPrompt prompt;
    prompt.id = requiredUuid(value, "id");
    prompt.appName = requiredText(value, "appName");
    prompt.appBundleId = optionalText(value, "appBundleId");
    // Older versions kept one prompt text; a list that does not read falls back to it.
    try {
        const Json *prompts = member(value, "prompts");
        if (!prompts)
            throw DecodeFailure{};
        // Assigned only once the whole list has been read, so a failure part-way leaves the lines
        // empty for the fallback below.
        prompt.prompts = textList(*prompts);
    } catch (const DecodeFailure &) {
        const auto it = value.find("prompt");
        if (it != value.end() && it->is_string() && !it->get<std::string>().empty())
            prompt.prompts = {QString::fromStdString(it->get<std::string>())};
    }
    return prompt;
}

// Id, date and term are all required. A failure here makes decodeGlossary() give up on the item
// form for the entire array, not just for this element.
GlossaryItem decodeGlossaryItem(const Json &value)
{
    if (!value.is_object())
        throw DecodeFailure{};
    GlossaryItem item;
    item.id = requiredUuid(value, "id");
    const Json *createdAt = member(value, "createdAt");
    if (!createdAt || !createdAt->is_number())
        throw DecodeFailure{};
    item.term = requiredText(value, "term");
    item.createdAt = {createdAt->get<double>()};
    return item;
}

// Tries the array as items first, then as plain texts. An empty array succeeds as items; ["a",
// "b"] fails on its first element and is read again as texts. An array mixing items and texts
// fails both ways, and the second failure leaves this function and makes the document unreadable.
QList<GlossaryItem> decodeGlossary(const Json &object, ReferenceDate now)
{
    const Json *value = member(object, "glossaryTerms");
    try {
        if (!value || !value->is_array())
            throw DecodeFailure{};
        QList<GlossaryItem> items;
        for (const Json &element : *value)
            items.append(decodeGlossaryItem(element));
        return items;
    } catch (const DecodeFailure &) {
        // Older versions kept plain texts; anything else fails here as well.
        if (!value)
            return {};
        return PromptConfiguration::legacyGlossaryItems(textList(*value), now);
    }
}

// Order matters here: the stored fields are read first, then older forms are mapped to a level,
// then a blank custom instruction is filled in, and only then are the template and base
// instruction derived.
PromptConfiguration decodeConfiguration(const Json &object, ReferenceDate now)
{
    if (!object.is_object())
        throw DecodeFailure{};

    PromptConfiguration config;
    // Required even when a stored level makes its text irrelevant; a document without it does not
    // decode.
    const QString generalPrompt = requiredText(object, "generalPrompt");
    std::optional<BaseInstructionTemplate> instructionTemplate =
        optionalEnum(object, "baseInstructionTemplate", kBaseInstructionTemplateTable);

    if (const Json *enabled = member(object, "aiEnhancementEnabled")) {
        if (!enabled->is_boolean())
            throw DecodeFailure{};
        config.aiEnhancementEnabled = enabled->get<bool>();
    }

    // Read leniently: an unknown mode never makes the document unreadable.
    if (const Json *mode = member(object, "aiEnhancementProcessingMode"); mode && mode->is_string()) {
        config.aiEnhancementProcessingMode = kVoiceCommandProcessingModeTable.value(mode->get<std::string>())
                                                 .value_or(VoiceCommandProcessingMode::speed);
    }

    // A missing level reads as faithful only for the moment; the check for the key further down
    // replaces it in documents from before the levels.
    config.selectedEnhancementLevel = optionalEnum(object, "selectedEnhancementLevel", kAIEnhancementLevelTable)
                                          .value_or(AIEnhancementLevel::faithful);
    config.customInstruction = optionalText(object, "customInstruction").value_or(QString());
    config.templateOverrides = decodeOverrides(object);

    const Json *appPrompts = member(object, "appPrompts");
    if (!appPrompts || !appPrompts->is_array())
        throw DecodeFailure{};
    for (const Json &element : *appPrompts)
        config.appPrompts.append(decodeAppPrompt(element));

    config.glossaryTerms = decodeGlossary(object, now);

    // An empty base without template meant the faithful template.
    if (generalPrompt.isEmpty() && !instructionTemplate)
        instructionTemplate = BaseInstructionTemplate::faithful;

    // Documents from before the levels: the template decides, and a document without one held
    // the user's own instruction as its base.
    if (!object.contains("selectedEnhancementLevel")) {
        // With no level stored, a template selects its own level. With neither, a base of "Fix
        // typos" becomes the custom level with that instruction, whereas an empty base was already
        // given the faithful template above and so lands here.
        if (instructionTemplate) {
            config.selectedEnhancementLevel = aiEnhancementLevel::forTemplate(*instructionTemplate);
        } else {
            config.selectedEnhancementLevel = AIEnhancementLevel::custom;
            config.customInstruction = generalPrompt;
        }
    }

    // Must come before the base instruction is derived, since the custom level copies this text
    // into it. Whitespace alone counts as blank.
    if (config.customInstruction.trimmed().isEmpty())
        config.customInstruction = PromptConfiguration::builtInCustomInstruction();

    // Overwrites whatever template the document named: the level has the last word, and the base
    // text is taken in the current language, not from the stored text.
    config.baseInstructionTemplate = aiEnhancementLevel::instructionTemplate(config.selectedEnhancementLevel);
    config.baseInstruction = config.baseInstructionTemplate
                                 ? baseInstructionTemplate::localizedText(*config.baseInstructionTemplate)
                                 : config.customInstruction;
    return config;
}

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// QUuid::toString gives lower-case digits, hence the conversion; requiredUuid() reads both cases.
QString uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

std::optional<PromptConfiguration> PromptConfigurationCoding::decode(const QByteArray &data, ReferenceDate now)
{
    // With exceptions switched off, malformed JSON comes back as a discarded value instead of a
    // throw. The handlers below deal with well-formed JSON of the wrong shape.
    const Json document = Json::parse(data.constBegin(), data.constEnd(), nullptr, false);
    if (document.is_discarded())
        return std::nullopt;
    try {
        return decodeConfiguration(document, now);
    } catch (const DecodeFailure &) {
        return std::nullopt;
    } catch (const Json::exception &) {
        return std::nullopt;
    }
}

// The ordered JSON type keeps keys in the order they are assigned, so moving a line here changes
// the stored bytes.
std::optional<QByteArray> PromptConfigurationCoding::encode(const PromptConfiguration &config)
{
    OrderedJson document = OrderedJson::object();
    document["generalPrompt"] = utf8(config.baseInstruction);
    if (config.baseInstructionTemplate)
        document["baseInstructionTemplate"] = utf8(kBaseInstructionTemplateTable.text(*config.baseInstructionTemplate));
    document["aiEnhancementEnabled"] = config.aiEnhancementEnabled;
    document["aiEnhancementProcessingMode"] = utf8(kVoiceCommandProcessingModeTable.text(config.aiEnhancementProcessingMode));
    document["selectedEnhancementLevel"] = utf8(kAIEnhancementLevelTable.text(config.selectedEnhancementLevel));
    document["customInstruction"] = utf8(config.customInstruction);

    // Template and text are pushed as neighbours; decodeOverrides() relies on that pairing and on
    // the even length.
    OrderedJson overrides = OrderedJson::array();
    for (const auto &[instructionTemplate, text] : config.templateOverrides) {
        overrides.push_back(utf8(kBaseInstructionTemplateTable.text(instructionTemplate)));
        overrides.push_back(utf8(text));
    }
    document["templateOverrides"] = std::move(overrides);

    OrderedJson appPrompts = OrderedJson::array();
    for (const AppPrompt &prompt : config.appPrompts) {
        OrderedJson entry = OrderedJson::object();
        entry["id"] = utf8(uuidText(prompt.id));
        entry["appName"] = utf8(prompt.appName);
        // The key is left out when there is no bundle id, so that reading gives an absent id again
        // rather than an empty one.
        if (prompt.appBundleId)
            entry["appBundleId"] = utf8(*prompt.appBundleId);
        OrderedJson lines = OrderedJson::array();
        for (const QString &line : prompt.prompts)
            lines.push_back(utf8(line));
        entry["prompts"] = std::move(lines);
        appPrompts.push_back(std::move(entry));
    }
    document["appPrompts"] = std::move(appPrompts);

    OrderedJson glossary = OrderedJson::array();
    for (const GlossaryItem &item : config.glossaryTerms) {
        OrderedJson entry = OrderedJson::object();
        entry["id"] = utf8(uuidText(item.id));
        entry["term"] = utf8(item.term);
        entry["createdAt"] = item.createdAt.secondsSinceReferenceDate;
        glossary.push_back(std::move(entry));
    }
    document["glossaryTerms"] = std::move(glossary);

    // dump() throws on text that is not valid UTF-8. Returning nothing lets the caller keep the
    // document it already has.
    try {
        return QByteArray::fromStdString(document.dump());
    } catch (const OrderedJson::exception &) {
        return std::nullopt;
    }
}

// Uses the faithful template, unlike the moderate one PromptStore falls back to when it finds
// nothing readable.
std::optional<QByteArray> PromptConfigurationCoding::installationDefaultData()
{
    return encode(PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::faithful));
}

} // namespace talvenor
