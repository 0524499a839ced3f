#pragma once

namespace talvenor {

class MissingPreferredDeviceDialogModel;

// Puts the missing-microphone dialog on screen for one model and takes it away again.
class MissingDeviceDialogHost {
public:
    virtual ~MissingDeviceDialogHost() = default;
    virtual void present(MissingPreferredDeviceDialogModel &model) = 0;
    virtual void dismiss() = 0;
};

} // namespace talvenor
