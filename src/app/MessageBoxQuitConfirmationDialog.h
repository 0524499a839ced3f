#pragma once

#include "app/QuitConfirmation.h"

namespace talvenor {

// The quit question as a modal warning box: "quit.yes" / "quit.cancel" (Escape cancels) and
// a "don't ask again" check box.
class MessageBoxQuitConfirmationDialog final : public QuitConfirmationDialog {
public:
    Answer ask() override;
};

} // namespace talvenor
