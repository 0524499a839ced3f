#pragma once

#include <QAbstractButton>

class QComboBox;

namespace talvenor {

// The settings pages' on/off switch: a pill tinted with the selection colour when on. It never
// draws a label of its own (the row title is the only label); its text, when set, is only
// what assistive technologies read.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// Styles a menu picker for a settings row: exactly `width` wide, the chosen item's text cut
// short with an ellipsis when it does not fit, the pop-up wide enough for every item.
void applyMenuPickerStyle(QComboBox &picker, int width);
// The text a styled menu picker shows for its chosen item.
QString menuPickerShownText(const QComboBox &picker);

} // namespace talvenor
