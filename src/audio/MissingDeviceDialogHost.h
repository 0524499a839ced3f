#pragma once

#include <QObject>

namespace talvenor {

class MissingPreferredDeviceDialogModel;

// Puts the missing-microphone dialog on screen for one model and takes it away again.
class MissingDeviceDialogHost : public QObject {
    Q_OBJECT
public:
    ~MissingDeviceDialogHost() override = default;
    virtual void present(MissingPreferredDeviceDialogModel &model) = 0;
    virtual void dismiss() = 0;

Q_SIGNALS:
    // The dialog left the screen without dismiss(): the program closed every window on its way
    // out, and the way out may yet be called off.
    void closedWithoutDismissal();
};

} // namespace talvenor
