/*
 * Reads theme manifests from the source tree for the tests and turns them into a definition, or
 * into JSON that can be altered and written back to bytes.
 */
#include "ThemeFixtures.h"

#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"

namespace talvenor::testing {

QByteArray defaultThemeManifest()
{
    return readFileBytes(sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json"));
}

const ThemeDefinition &defaultThemeDefinition()
{
    // One decoded object serves the whole run, so a test that alters the definition works on its
    // own copy.
    static const ThemeDefinition definition = themeJson::decode<ThemeDefinition>(defaultThemeManifest());
    return definition;
}

QByteArray maximalThemeManifest()
{
    return readFileBytes(sourceDir() + QStringLiteral("/tests/theme/fixtures/maximal-manifest.json"));
}

nlohmann::json manifestJson(const QByteArray &manifest)
{
    return nlohmann::json::parse(manifest.constBegin(), manifest.constEnd());
}

QByteArray manifestBytes(const nlohmann::json &json)
{
    return QByteArray::fromStdString(json.dump());
}

} // namespace talvenor::testing
