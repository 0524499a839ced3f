#pragma once

#include <QAbstractButton>

namespace talvenor {

// The editor's "show the saved theme while held" button. It only reports whether the user is
// comparing: a press starts it and the release ends it, wherever in the application the button
// is let go; with the focus, Space held compares (through key repeats) and Escape ends it; an
// assistive "press" toggles, since it cannot be held. Leaving the window or being hidden ends
// it. The editor owns the flag and mirrors it back with setComparing. Main thread only.
class ThemeEditorCompareControl final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ThemeEditorCompareControl(QWidget *parent = nullptr);
    ~ThemeEditorCompareControl() override;

    bool isComparing() const { return isChecked(); }
    // The editor's flag; false also stops waiting for a release.
    void setComparing(bool isComparing);
    bool isWaitingForRelease() const { return m_isWaitingForRelease; }
    // What an assistive "press" does; false when disabled.
    bool performAccessiblePress();

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user started or ended comparing.
    void comparingChanged(bool isComparing);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void report(bool isComparing);
    void stopWaitingForRelease();

    bool m_isWaitingForRelease = false;
};

} // namespace talvenor
