#pragma once

#include <QAbstractButton>

namespace talvenor {

class MotionPreferences;
class ThemeEditorChromeAnimation;

// The inspector's on/off switch: a 28 × 16 pill, accent-filled when on, with a 12 pt knob that
// jumps to the trailing side when on. The whole 28 pt high frame takes clicks; disabled, it
// ignores them and is drawn at 0.58 opacity. It draws no label: its text is what assistive
// technologies read.
class ThemeEditorSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeEditorSwitch(const QString &accessibleName, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
};

// The inspector's checkbox: a 15 pt box with 4 pt corners, accent-filled with a white check mark
// when on; the whole 28 × 28 frame takes clicks. Disabled as the switch.
class ThemeEditorCheckbox final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeEditorCheckbox(const QString &accessibleName, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;
};

// The editor's button: its text at 11 pt medium in the field chrome (hover included, eased as
// the fields' is); drawn at 0.78 opacity while pressed, 0.64 while disabled.
class ThemeEditorButton final : public QAbstractButton {
    Q_OBJECT
public:
    ThemeEditorButton(const QString &text, const MotionPreferences &motion, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    bool isHovered() const { return m_isHovered; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void followChrome();

    ThemeEditorChromeAnimation *m_chrome;
    bool m_isHovered = false;
};

} // namespace talvenor
