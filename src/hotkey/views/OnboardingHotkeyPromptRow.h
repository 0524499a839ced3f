#pragma once

#include "hotkey/HotkeyConfig.h"
#include "hotkey/views/HotkeyKeycapGroup.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace talvenor {

// The hotkey's keys beside what the user should do next, on the onboarding pages. The
// instruction column is as large as its largest possible text at all times, so the row does
// not jump while the instruction changes; once the practice can be restarted, a restart button
// takes the instruction's place and the keys leave their space empty.
class OnboardingHotkeyPromptRow : public QWidget {
    Q_OBJECT
public:
    OnboardingHotkeyPromptRow(HotkeyConfig config, std::optional<QString> instructionKey, bool canRestart,
                              std::function<void()> onRestart, HotkeyKeycapGroup::Dependencies dependencies,
                              QWidget *parent = nullptr);

    void setConfig(const HotkeyConfig &config);
    void setInstructionKey(std::optional<QString> instructionKey);
    void setCanRestart(bool canRestart);

    bool isResetHovered() const { return m_isResetHovered; }

    HotkeyKeycapGroup *keycapGroup() const { return m_keycaps; }
    QWidget *instructionColumn() const { return m_column; }
    QLabel *instructionLabel() const { return m_instruction; }
    QAbstractButton *restartButton() const { return m_restart; }

private:
    void refresh();
    void setResetHovered(bool isHovered);

    std::optional<QString> m_instructionKey;
    bool m_canRestart;
    std::function<void()> m_onRestart;
    const LanguageManager &m_language;
    bool m_isResetHovered = false;

    HotkeyKeycapGroup *m_keycaps;
    QWidget *m_column;
    QList<QLabel *> m_sizingTexts;
    QLabel *m_instruction;
    QAbstractButton *m_restart;
};

} // namespace talvenor
