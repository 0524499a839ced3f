#pragma once

namespace talvenor {

class PreferenceStore;

// "Talvenor.confirmBeforeQuit" of the given store; absent means true.
bool shouldConfirmBeforeQuit(const PreferenceStore &store);

// The question put to the user before quitting.
class QuitConfirmationDialog {
public:
    struct Answer {
        bool isConfirmed = false;
        bool isSuppressionShown = true;
        bool isSuppressionChecked = false;
    };
    virtual ~QuitConfirmationDialog() = default;
    virtual Answer ask() = 0;
};

// Decides whether a quit goes ahead. The program's own quits (a second instance, the
// permission relaunch) bypass the question; the user's quits ask unless told not to.
class QuitConfirmation {
public:
    QuitConfirmation(PreferenceStore &sharedPreferences, QuitConfirmationDialog &dialog);

    // Only ever turned on, just before the program ends itself.
    void bypass() { m_isBypassed = true; }
    bool isBypassed() const { return m_isBypassed; }
    // True: terminate now. False: the quit is cancelled.
    bool shouldTerminate();

private:
    PreferenceStore &m_preferences;
    QuitConfirmationDialog &m_dialog;
    bool m_isBypassed = false;
};

} // namespace talvenor
