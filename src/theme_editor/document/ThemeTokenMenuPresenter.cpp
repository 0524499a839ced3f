/*
 * Fills a menu with one action per item and returns as soon as it is shown; the pick arrives later
 * through `chosen`.
 */
#include "theme_editor/document/ThemeTokenMenuPresenter.h"

#include <QCursor>
#include <QMenu>

namespace talvenor {

void ThemeTokenPopupMenuPresenter::popUp(const QList<ThemeTokenMenuItem> &items,
                                         std::function<void(const QString &regionID)> chosen)
{
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ThemeTokenMenuItem &item : items) {
        QAction *action = menu->addAction(item.title);
        // Each connection keeps its own copies, since `items` may be gone by then.
        QObject::connect(action, &QAction::triggered, menu, [chosen, regionID = item.regionID] { chosen(regionID); });
    }
    menu->popup(QCursor::pos());
}

} // namespace talvenor
