#pragma once

#include <QColor>
#include <QRect>

#include <memory>
#include <optional>

namespace talvenor {

// What the desktop tells about the panel a tray icon sits on, so that a monochrome icon can be
// drawn to stand out on it.
struct TrayPanelColours {
    // The colour the tray asks symbolic icons to use, when it names one.
    std::optional<QColor> symbolicForeground;
    // The panel's own colour just around the icon, when it can be read.
    std::optional<QColor> background;

    bool operator==(const TrayPanelColours &) const = default;
};

class TrayPanelAppearance {
public:
    virtual ~TrayPanelAppearance() = default;

    // `iconFrame`: the icon's rectangle on screen (Qt's coordinates). Main thread only.
    virtual TrayPanelColours colours(const QRect &iconFrame) const = 0;

    // The X11 reader; off X11 one that knows nothing.
    static std::unique_ptr<TrayPanelAppearance> create();
};

} // namespace talvenor
