#pragma once

#include "theme_editor/controls/ThemeEditorBinding.h"
#include "theme_editor/controls/ThemeEditorFieldChrome.h"

#include <QAbstractButton>
#include <QVariant>

#include <functional>

class QMenu;

namespace talvenor {

class AppFocusAnchorView;
class ThemeEditorChromeAnimation;
struct ThemeEditorFieldContext;

// A compact pop-up select in the field chrome: the current value's title and an up-down chevron;
// a click (or Space) opens a menu of the values with a check mark at the current one. Choosing
// an item writes it once, even when it is already selected. It opens no input session: each
// choice is an ordinary edit of the draft.
class EditorSelect final : public QAbstractButton {
    Q_OBJECT
public:
    using TitleOf = std::function<QString(const QVariant &)>;

    EditorSelect(ThemeEditorBinding<QVariant> selection, QList<QVariant> values, TitleOf title,
                 const QString &accessibleName, int width, const ThemeEditorFieldContext &fields,
                 QWidget *parent = nullptr);
    ~EditorSelect() override;

    // The menu as it would open now; the caller owns it.
    QMenu *makeMenu();
    // The title's column: the width less the chrome's side paddings, never negative.
    int labelWidth() const;
    QString currentTitle() const;
    bool isHovered() const { return m_isHovered; }
    themeEditorFieldChrome::State chromeState() const;
    void refresh();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openMenu();
    void updateFocusAnchor();
    void followChrome();

    ThemeEditorBinding<QVariant> m_selection;
    QList<QVariant> m_values;
    TitleOf m_title;
    AppFocusAnchorView *m_focusAnchor;
    ThemeEditorChromeAnimation *m_chrome;
    bool m_isHovered = false;
};

} // namespace talvenor
