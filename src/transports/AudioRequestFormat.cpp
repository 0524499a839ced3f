/*
 * Chooses the upload format from the route and turns a format into its text through the shared
 * table.
 */
#include "transports/AudioRequestFormat.h"

namespace talvenor::audioRequestFormat {

QString rawValue(AudioRequestFormat format)
{
    return kAudioRequestFormatTable.text(format);
}

AudioRequestFormat preferredForUpload(bool isManagedRoute, bool usesDashScopeNativeASR,
                                      const std::optional<QString> &cachedPreferredFormat)
{
    if (isManagedRoute) {
        // With nothing cached this is false, so the managed route sends WAV;
        // usesDashScopeNativeASR is not looked at here.
        const bool prefersM4a =
            cachedPreferredFormat && cachedPreferredFormat->compare(QLatin1String("m4a"), Qt::CaseInsensitive) == 0;
        return prefersM4a ? AudioRequestFormat::m4a : AudioRequestFormat::wav;
    }
    return usesDashScopeNativeASR ? AudioRequestFormat::m4a : AudioRequestFormat::wav;
}

} // namespace talvenor::audioRequestFormat
