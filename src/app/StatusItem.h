#pragma once

#include <QObject>
#include <QRect>

#include <optional>

class QMenu;

namespace talvenor {

// The program's icon in the desktop's tray. The controller decides what it shows; the item
// only draws and reports clicks. Main thread only.
class StatusItem : public QObject {
    Q_OBJECT
public:
    enum class Click { primary, context };

    using QObject::QObject;

    // `symbolName` names a bundled icon (":/status/<name>.svg").
    virtual void setSymbol(const QString &symbolName) = 0;
    virtual void setToolTip(const QString &text) = 0;
    // Pops the menu up just under the item.
    virtual void popUpMenu(QMenu &menu) = 0;
    // The item's rectangle on screen, when it is shown in a tray.
    virtual std::optional<QRect> screenFrame() const = 0;
    // Whether the key that reveals the menu's hidden entries is held right now, read from the
    // display server. On Linux that is Shift: Alt is the default recording hotkey, and window
    // managers take Alt-clicks for moving windows.
    virtual bool isRevealKeyHeld() const = 0;
    virtual bool isControlKeyHeld() const = 0;

Q_SIGNALS:
    void clicked(talvenor::StatusItem::Click click);
};

} // namespace talvenor
