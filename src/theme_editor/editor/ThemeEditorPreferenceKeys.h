#pragma once

// The keys the theme editor keeps in the shared preference store.
namespace talvenor::themeeditorkeys {

// The author of the last exported or added theme, given to new untitled themes.
inline constexpr auto kLastThemeAuthor = "Talvenor.lastThemeAuthor";

} // namespace talvenor::themeeditorkeys
