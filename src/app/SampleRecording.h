#pragma once

#include "platform/Bundle.h"
#include "screens/main/VerificationClip.h"

#include <QString>

#include <functional>
#include <optional>

namespace talvenor {

// Where the sample recording lies that animates the capsule previews (the gallery's, the
// editor's and the onboarding's hotkey demo): the speech check's clip among the resources; none
// when the resources lack it. Read once, when the provider is made.
inline std::function<std::optional<QString>()> sampleRecordingLocation(const Bundle &bundle)
{
    const QString clip = bundle.path(QString::fromLatin1(verificationClip::kResourceName),
                                     QString::fromLatin1(verificationClip::kResourceType));
    return [clip]() -> std::optional<QString> {
        if (clip.isEmpty())
            return std::nullopt;
        return clip;
    };
}

} // namespace talvenor
