#pragma once

#include "theme/ThemeRecord.h"

#include <QHash>
#include <QList>
#include <QToolButton>

#include <functional>
#include <optional>

class QMenu;

namespace talvenor {

// The editor's open button, a folder symbol: a plain click opens a theme package file; with Alt
// held (left or right, read from the keyboard state when the button is pressed) it pops up the
// library menu instead: one item per theme, "name — id", the theme the draft came from ticked,
// then a separator and the open-file item. Many window managers take Alt+click for themselves, so
// the same menu also comes from the drop-down arrow and from a right-click. Main thread only.
class ThemeEditorOpenButton final : public QToolButton {
    Q_OBJECT
public:
    struct Dependencies {
        // Asked each time the menu is built.
        std::function<QList<ThemeRecord>()> records;
        // The modifiers held now; QGuiApplication::queryKeyboardModifiers in the program.
        std::function<Qt::KeyboardModifiers()> keyboardModifiers;
    };

    explicit ThemeEditorOpenButton(Dependencies dependencies, QWidget *parent = nullptr);
    ~ThemeEditorOpenButton() override;

    // The localised title: tooltip, accessible name and the menu's last item.
    void setTitle(const QString &title);
    void setSourceThemeID(const std::optional<QString> &themeID) { m_sourceThemeID = themeID; }
    // The menu as it would pop up now (rebuilt from the records).
    QMenu &menu();

Q_SIGNALS:
    void openFileRequested();
    void openThemeRequested(const talvenor::ThemeRecord &record);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void rebuildMenu();
    void popUpMenu();

    Dependencies m_dependencies;
    QString m_title;
    std::optional<QString> m_sourceThemeID;
    QMenu *m_menu = nullptr;
    QHash<QString, ThemeRecord> m_recordsByID;
};

} // namespace talvenor
