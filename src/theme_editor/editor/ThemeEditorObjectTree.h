#pragma once

#include "theme/ThemeInspection.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QToolButton;

namespace talvenor {

// The object tree of the editor's side column: four groups ("theme.editor.capsule",
// "theme.editor.result_panel", "theme.editor.buttons", "theme.editor.status"), each a disclosure
// button over one flat row per object, the selected row ticked on a tinted rounded background.
// Rows show the last piece of the object's label ("Capsule / Text" reads "Text"). It reports a
// chosen row and shows the selection it is told; it decides nothing. Main thread only.
class ThemeEditorObjectTree final : public QWidget {
    Q_OBJECT
public:
    struct Group {
        const char *title;
        QList<ThemeEditorObject> objects;
    };
    // At most this high; longer content scrolls.
    static constexpr int kMaximumHeight = 230;

    static const QList<Group> &groups();
    // The text after the last " / " of the label; the whole label without one.
    static QString rowTitle(const QString &label);
    // "theme.editor.scope.…": the caption above an object's inspector.
    static QString scopeKey(ThemeEditorObject object);

    explicit ThemeEditorObjectTree(QWidget *parent = nullptr);
    ~ThemeEditorObjectTree() override;

    void setSelectedObject(std::optional<ThemeEditorObject> object);
    QAbstractButton *rowButton(ThemeEditorObject object) const;
    // Whether the row carries the check mark and the tint.
    bool isRowSelected(ThemeEditorObject object) const;
    QToolButton *groupButton(int index) const;

Q_SIGNALS:
    void objectChosen(talvenor::ThemeEditorObject object);

private:
    class Row;
    QList<Row *> m_rows;
    QList<QToolButton *> m_groupButtons;
};

} // namespace talvenor
