#pragma once

#include "prompts/PromptConfiguration.h"

#include <QByteArray>

#include <optional>

namespace talvenor {

// The stored JSON form of the prompt configuration.
//
// Written compactly with the keys "generalPrompt" (the base instruction),
// "baseInstructionTemplate" (only when present), "aiEnhancementEnabled",
// "aiEnhancementProcessingMode", "selectedEnhancementLevel", "customInstruction",
// "templateOverrides" (an array alternating template and text), "appPrompts" and
// "glossaryTerms", in that order. UUIDs are upper-case text, dates seconds since 2001.
//
// Read: older forms too (no level stored, a glossary of plain texts, an application prompt with
// one "prompt" text). A reading gives a whole value or nothing. The level decides the base
// instruction and the template; the stored "generalPrompt" only matters to documents that have
// no level or an empty one without template.
class PromptConfigurationCoding {
public:
    // `now` dates the items made from an older glossary of plain texts.
    static std::optional<PromptConfiguration> decode(const QByteArray &data, ReferenceDate now = ReferenceDate::now());
    // Absent only when a text cannot be written as UTF-8; then nothing should be written.
    static std::optional<QByteArray> encode(const PromptConfiguration &config);

    // For the launch bootstrap's one-time repair of an existing installation: whether stored
    // bytes decode, and what to write when they do not (the faithful default).
    static bool isReadable(const QByteArray &data) { return decode(data).has_value(); }
    static std::optional<QByteArray> installationDefaultData();
};

} // namespace talvenor
