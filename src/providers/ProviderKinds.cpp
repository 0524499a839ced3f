/*
 * Maps the provider enums to text. The rawValue overloads look a case up in the constexpr tables
 * of the header, so a spelling is changed there and nowhere else. The two switches serve the user
 * instead: one gives a name for the screen, the other the base URL to start from.
 */
#include "providers/ProviderKinds.h"

#include "core/LanguageManager.h"

namespace talvenor {

QString rawValue(MultimodalProvider provider)
{
    return kMultimodalProviderTable.text(provider);
}

QString rawValue(TranscriptionRoute route)
{
    return kTranscriptionRouteTable.text(route);
}

QString rawValue(ModelRole role)
{
    return kModelRoleTable.text(role);
}

QString rawValue(ModelCapability capability)
{
    return kModelCapabilityTable.text(capability);
}

QString rawValue(MultimodalTransport transport)
{
    return kMultimodalTransportTable.text(transport);
}

namespace multimodalProvider {

QString displayName(MultimodalProvider provider)
{
    switch (provider) {
    case MultimodalProvider::gemini:
        return QStringLiteral("Google Gemini");
    case MultimodalProvider::dashscope:
        return localizedString(QStringLiteral("provider.dashscope"));
    case MultimodalProvider::openrouter:
        return QStringLiteral("OpenRouter");
    case MultimodalProvider::custom:
        return localizedString(QStringLiteral("provider.custom"));
    }
    // Reached only by a value outside the four cases, such as one cast from an integer; the name
    // is then a null string.
    return {};
}

QString defaultEndpoint(MultimodalProvider provider)
{
    switch (provider) {
    case MultimodalProvider::gemini:
        return QStringLiteral("https://generativelanguage.googleapis.com/v1beta");
    case MultimodalProvider::dashscope:
        return QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1");
    case MultimodalProvider::openrouter:
        return QStringLiteral("https://openrouter.ai/api/v1");
    case MultimodalProvider::custom:
        // There is no URL to suggest here, so this case falls out to the empty return.
        break;
    }
    return {};
}

} // namespace multimodalProvider
} // namespace talvenor
