#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace talvenor {

// What a history row says about its audio: its id, and the path it stores (none without audio).
struct RecordingAudioReference {
    QUuid id;
    std::optional<QString> audioFilePath;
};

} // namespace talvenor
