#pragma once

#include "core/EnumTable.h"

#include <QString>

#include <array>
#include <optional>

namespace talvenor {

// Who serves a role. The declaration order is the order of every provider list and loop.
enum class MultimodalProvider { gemini, dashscope, openrouter, custom };

// Where speech requests go.
enum class TranscriptionRoute { defaultBFF, customProvider, disabled };

// What a configured model is used for.
enum class ModelRole { speechRecognition, language, vision };

enum class ModelCapability { audioTranscription, promptedAudioTranscription, textCompletion, visionInput };

// The wire protocol of a speech request.
enum class MultimodalTransport { geminiNative, openAICompatible, dashScopeNativeASR, dashScopeFunASRRealtime };

// Stored and sent texts: the case names.
inline constexpr EnumTable<MultimodalProvider, 4> kMultimodalProviderTable{{{
    {MultimodalProvider::gemini, "gemini"},
    {MultimodalProvider::dashscope, "dashscope"},
    {MultimodalProvider::openrouter, "openrouter"},
    {MultimodalProvider::custom, "custom"},
}}};

inline constexpr EnumTable<TranscriptionRoute, 3> kTranscriptionRouteTable{{{
    {TranscriptionRoute::defaultBFF, "defaultBFF"},
    {TranscriptionRoute::customProvider, "customProvider"},
    {TranscriptionRoute::disabled, "disabled"},
}}};

inline constexpr EnumTable<ModelRole, 3> kModelRoleTable{{{
    {ModelRole::speechRecognition, "speechRecognition"},
    {ModelRole::language, "language"},
    {ModelRole::vision, "vision"},
}}};

inline constexpr EnumTable<ModelCapability, 4> kModelCapabilityTable{{{
    {ModelCapability::audioTranscription, "audioTranscription"},
    {ModelCapability::promptedAudioTranscription, "promptedAudioTranscription"},
    {ModelCapability::textCompletion, "textCompletion"},
    {ModelCapability::visionInput, "visionInput"},
}}};

inline constexpr EnumTable<MultimodalTransport, 4> kMultimodalTransportTable{{{
    {MultimodalTransport::geminiNative, "geminiNative"},
    {MultimodalTransport::openAICompatible, "openAICompatible"},
    {MultimodalTransport::dashScopeNativeASR, "dashScopeNativeASR"},
    {MultimodalTransport::dashScopeFunASRRealtime, "dashScopeFunASRRealtime"},
}}};

inline constexpr std::array<MultimodalProvider, 4> kAllProviders = kMultimodalProviderTable.allCases();
inline constexpr std::array<ModelRole, 3> kAllModelRoles = kModelRoleTable.allCases();

QString rawValue(MultimodalProvider provider);
QString rawValue(TranscriptionRoute route);
QString rawValue(ModelRole role);
QString rawValue(ModelCapability capability);
QString rawValue(MultimodalTransport transport);

namespace multimodalProvider {

// "Google Gemini" and "OpenRouter" are fixed; the other two are localised on every call.
QString displayName(MultimodalProvider provider);
// The base URL a role gets when the user picks the provider; empty for the custom provider.
QString defaultEndpoint(MultimodalProvider provider);

} // namespace multimodalProvider
} // namespace talvenor
