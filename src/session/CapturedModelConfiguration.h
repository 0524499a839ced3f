#pragma once

namespace talvenor {

// The provider configuration a capture took when it started. A queued session carries it to the
// processing unchanged, whatever the settings say by then; only the processing side, which knows
// the providers, looks inside.
class CapturedModelConfiguration {
public:
    virtual ~CapturedModelConfiguration() = default;
};

} // namespace talvenor
