#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace talvenor {

struct ThemeTokenMenuItem {
    QString title;
    // The region the item selects, as its UUID text.
    QString regionID;
    bool operator==(const ThemeTokenMenuItem &) const = default;
};

// Shows the token menu of a right click in the editor's previews; the program's pops a menu up
// at the pointer, tests record what would have been shown. Main thread only.
class ThemeTokenMenuPresenter {
public:
    virtual ~ThemeTokenMenuPresenter() = default;
    // `items` is never empty. `chosen` is called with the picked item's regionID, at most once,
    // and never after the menu closed without a pick.
    virtual void popUp(const QList<ThemeTokenMenuItem> &items, std::function<void(const QString &regionID)> chosen) = 0;
};

// A QMenu at the pointer, deleted when it closes.
class ThemeTokenPopupMenuPresenter final : public ThemeTokenMenuPresenter {
public:
    void popUp(const QList<ThemeTokenMenuItem> &items, std::function<void(const QString &regionID)> chosen) override;
};

} // namespace talvenor
