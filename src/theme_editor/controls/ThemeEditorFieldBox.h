#pragma once

#include "theme_editor/controls/ThemeEditorFieldChrome.h"
#include "theme_editor/controls/ThemeEditorFieldContext.h"

#include <QWidget>

class QKeyEvent;
class QLineEdit;

namespace talvenor {

class AppFocusAnchorView;
class ThemeEditorChromeAnimation;

// A frameless single-line text field inside the editor's field chrome, 28 pt high with the
// 20 pt box centred. Hover follows the pointer (never while disabled); focus is the text
// field's, and it stays "focused" while its window is inactive, showing the accent border only
// while the window is active. A click elsewhere in the window takes the focus away. Subclasses
// react to focus and may take keys before the text field. Hover and focus changes ease the
// chrome's look over 0.12 s unless the desktop reduces motion. Main thread only.
class ThemeEditorFieldBox : public QWidget {
    Q_OBJECT
public:
    // The context's focus registry takes the anchor through which a click elsewhere ends the typing.
    explicit ThemeEditorFieldBox(const ThemeEditorFieldContext &context, QWidget *parent = nullptr);
    ~ThemeEditorFieldBox() override;

    QLineEdit &lineEdit() const { return *m_lineEdit; }
    // The text field is its window's focus widget (also while the window is inactive).
    bool isFieldFocused() const;
    bool isHovered() const { return m_isHovered; }
    themeEditorFieldChrome::State chromeState() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // A click inside `focusAnchorHost` (the box itself, or a larger control the box is part of)
    // keeps the focus; a click elsewhere in the window takes it away.
    ThemeEditorFieldBox(const ThemeEditorFieldContext &context, QWidget *parent, QWidget *focusAnchorHost);

    // The text field gained or lost the focus; a window merely becoming inactive or a popup
    // opening is neither.
    virtual void fieldFocusChanged(bool isFocused) { Q_UNUSED(isFocused); }
    // A key press or repeat for the text field; true when it was consumed.
    virtual bool fieldKeyPressed(QKeyEvent &event)
    {
        Q_UNUSED(event);
        return false;
    }
    // Stops reporting focus changes: call first in a subclass's destructor.
    void detachField();

    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyLook();
    void setHovered(bool isHovered);

    QLineEdit *m_lineEdit;
    AppFocusAnchorView *m_focusAnchor;
    ThemeEditorChromeAnimation *m_chrome;
    bool m_isHovered = false;
    bool m_isFocused = false;
};

} // namespace talvenor
