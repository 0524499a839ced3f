#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace talvenor {

class SettingsSwitch;

// A titled switch that only mirrors a value its owner holds: a flip is reported through
// `flipped` and the switch at once shows the owner's value again, so a grant that did not
// happen snaps back.
class OnboardingSwitchRow : public QWidget {
    Q_OBJECT
public:
    OnboardingSwitchRow(const QString &title, const QString &description, const QString &hint,
                        QWidget *parent = nullptr);

    void setOn(bool on);
    bool isOn() const { return m_isOn; }
    SettingsSwitch *toggle() const { return m_switch; }
    // Null while there is no description.
    QLabel *descriptionLabel() const { return m_description; }
    // Grows by one on every flip the user makes.
    int interactionVersion() const { return m_interactionVersion; }

Q_SIGNALS:
    void flipped(bool requested);

private:
    void userFlipped(bool requested);

    SettingsSwitch *m_switch = nullptr;
    QLabel *m_description = nullptr;
    bool m_isOn = false;
    int m_interactionVersion = 0;
};

} // namespace talvenor
