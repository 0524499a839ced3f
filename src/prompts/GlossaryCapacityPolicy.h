#pragma once

#include "prompts/GlossaryImportResult.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace talvenor {

struct MultimodalConfig;

// The terms an import takes, in the order they are appended, and its counts.
struct GlossaryImportSelection {
    QStringList terms;
    GlossaryImportResult result;

    friend bool operator==(const GlossaryImportSelection &, const GlossaryImportSelection &) = default;
};

// How much glossary the speech route in effect can carry, and whether a term or an import fits.
// Plain functions of term lists; the store alone changes the glossary.
//
// "Current terms" are always the glossary's terms as stored. Terms are compared trimmed of
// white space and line breaks and in canonical composed form; case and width count.
class GlossaryCapacityPolicy {
public:
    struct Limit {
        enum class Kind { characters, terms };
        Kind kind = Kind::characters;
        int value = 0;

        static Limit characters(int count) { return {Kind::characters, count}; }
        static Limit terms(int count) { return {Kind::terms, count}; }
        friend bool operator==(const Limit &, const Limit &) = default;
    };

    enum class AdditionResult { accepted, emptyOrDuplicate, overLimit };
    enum class CapacityState { approaching, reached, exceeded, normal };

    // DashScope realtime recognition: the joined terms may not pass 400 scalars.
    static constexpr int kRealtimeCharacterLimit = 400;
    // DashScope native recognition with its flash model: at most 2000 terms.
    static constexpr int kNativeFlashTermLimit = 2000;
    static constexpr auto kNativeFlashModelId = "qwen-audio-3.0-asr-flash";
    // The joined length from which a character-limited glossary is nearly full.
    static constexpr int kApproachingThreshold = 380;
    // The most terms the glossary holds on any route: the largest limit a route sets. Every
    // term rides along in the prompt configuration, rewritten at each change, and in each
    // speech request.
    static constexpr int kGlossaryTermCeiling = kNativeFlashTermLimit;

    // The limit of the configuration's speech route; none for every other route.
    static std::optional<Limit> limit(const MultimodalConfig &config);
    // What the glossary may hold: the route's limit, else the ceiling of terms.
    static Limit storeLimit(const MultimodalConfig &config);

    // In input order: each term trimmed, blank ones and repeats of an earlier one dropped.
    static QStringList normalizedTerms(const QStringList &terms);
    // The normalised terms' scalar count joined with a one-character separator; 0 when empty.
    static qsizetype joinedTermLength(const QStringList &terms);

    // Blank and duplicate candidates are refused before any limit is asked.
    static AdditionResult evaluateAddition(const QString &term, const QStringList &currentTerms,
                                           std::optional<Limit> limit);
    // Speaks only of a character limit; any other glossary is normal.
    static CapacityState state(const QStringList &currentTerms, std::optional<Limit> limit);
    // A terms limit takes what fits from the front; a character limit takes all or nothing.
    static GlossaryImportSelection evaluateImport(const QStringList &currentTerms, const QStringList &importedTerms,
                                                  std::optional<Limit> limit);
};

} // namespace talvenor
