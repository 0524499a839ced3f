#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace talvenor {

// Where a window's frame goes when the program opens it: centred on the available area of its
// screen, and never beyond it; a frame larger than the area starts at the area's top left.
QRect centredFrame(QSize clientSize, QMargins frameMargins, QRect availableArea);

// A window the program opens comes up centred and wholly on the screen it opens on, whatever the
// window manager has done so far. Until the window manager has framed a window, the toolkit does
// not know the frame (on X11 it can even report one as large as the window, which puts the
// window's corner at the screen's centre): so the window is placed from its own size when it is
// shown, and placed again with its real frame when it is first exposed. A window the user moves
// afterwards stays where they put it. Main thread only; lives as a child of the window.
class CentredWindowPlacement : public QObject {
    Q_OBJECT
public:
    explicit CentredWindowPlacement(QWidget &window);

    // The program is showing the window: it is placed now and once more when it is exposed.
    void place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeWithKnownFrame();
    QMargins knownFrameMargins() const;

    QWidget &m_window;
    bool m_isAwaitingExposure = false;
};

} // namespace talvenor
