/*
 * Maps stored integers to context levels, and levels to localised names.
 */
#include "providers/ContextLevel.h"

#include "core/LanguageManager.h"

namespace talvenor::contextLevel {

std::optional<ContextLevel> fromRawValue(int rawValue)
{
    // Compares with the listed cases instead of casting, so 2 gives shortTerm while 4 or -1 gives
    // no value. A new level has to be added to kAllCases to be found.
    for (ContextLevel level : kAllCases) {
        if (int(level) == rawValue)
            return level;
    }
    return std::nullopt;
}

QString label(ContextLevel level)
{
    switch (level) {
    case ContextLevel::none:
        return localizedString(QStringLiteral("context_level.none"));
    case ContextLevel::realtime:
        return localizedString(QStringLiteral("context_level.realtime"));
    case ContextLevel::shortTerm:
        return localizedString(QStringLiteral("context_level.short_term"));
    case ContextLevel::longTerm:
        return localizedString(QStringLiteral("context_level.long_term"));
    }
    return {};
}

} // namespace talvenor::contextLevel
