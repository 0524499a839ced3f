/*
 * Hides the two preview grids from assistive technology: a factory registered with Qt answers for
 * these two widget types with an interface that is invisible, not focusable and childless.
 */
#include "theme_editor/workspace/ThemePreviewAccessibility.h"

#include "theme_editor/previews/ThemeResultPanelStateMatrix.h"
#include "theme_editor/previews/ThemeStateMatrixPreview.h"

#include <QAccessibleWidget>

namespace talvenor {

namespace {

class HiddenGridAccessible final : public QAccessibleWidget {
public:
    explicit HiddenGridAccessible(QWidget *grid)
        : QAccessibleWidget(grid, QAccessible::Graphic)
    {
    }

    // These three answers must agree: no children, none to fetch and no index for any.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::State state() const override
    {
        QAccessible::State hidden = QAccessibleWidget::state();
        hidden.invisible = true;
        hidden.focusable = false;
        return hidden;
    }
};

QAccessibleInterface *hiddenGrids(const QString &, QObject *object)
{
    if (qobject_cast<ThemeStateMatrixPreview *>(object) || qobject_cast<ThemeResultPanelStateMatrix *>(object))
        return new HiddenGridAccessible(static_cast<QWidget *>(object));
    // Null leaves other objects to Qt's remaining factories.
    return nullptr;
}

} // namespace

void themePreviewAccessibility::hideStateGrids()
{
    // The static's initialiser runs on the first call, so later calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&hiddenGrids);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace talvenor
