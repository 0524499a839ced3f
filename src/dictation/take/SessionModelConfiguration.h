#pragma once

#include "providers/MultimodalConfig.h"
#include "session/CapturedModelConfiguration.h"

#include <memory>

namespace talvenor {

struct QueuedRecordingSession;

// The provider configuration a capture took at its start, as a queued session carries it.
class SessionModelConfiguration final : public CapturedModelConfiguration {
public:
    explicit SessionModelConfiguration(MultimodalConfig configuration) : m_configuration(std::move(configuration)) {}

    const MultimodalConfig &configuration() const { return m_configuration; }

    static std::shared_ptr<const CapturedModelConfiguration> capture(MultimodalConfig configuration)
    {
        return std::make_shared<const SessionModelConfiguration>(std::move(configuration));
    }
    // The session's configuration. A session whose capture took none has the disabled route: its
    // speech request fails as a disabled service instead of going anywhere.
    static MultimodalConfig of(const QueuedRecordingSession &session);

private:
    MultimodalConfig m_configuration;
};

} // namespace talvenor
