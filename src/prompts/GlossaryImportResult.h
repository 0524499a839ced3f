#pragma once

namespace talvenor {

// What an import of glossary terms did. Terms that were blank, repeated within the import or
// already present count only in attemptedCount.
struct GlossaryImportResult {
    int attemptedCount = 0;     // terms handed in, before normalising
    int addedCount = 0;
    int skippedDueToLimit = 0;  // new terms left out because of the limit
    bool exceedsCharacterLimit = false; // refused whole: it would pass a character limit

    friend bool operator==(const GlossaryImportResult &, const GlossaryImportResult &) = default;
};

} // namespace talvenor
