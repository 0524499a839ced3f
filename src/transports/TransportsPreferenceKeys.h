#pragma once

namespace talvenor::transportsPreferenceKeys {

// Followed by the SHA-256 of the API key in lower-case hexadecimal: what the program knows of
// the DashScope custom vocabulary of that key (the key itself is never stored here).
inline constexpr auto kFunASRVocabularyPrefix = "Talvenor.funASRVocabulary.";

} // namespace talvenor::transportsPreferenceKeys
