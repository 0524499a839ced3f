#pragma once

#include <QObject>
#include <QPainterPath>
#include <QPointer>

#include <functional>

class QWidget;

namespace talvenor {

class CompositingManager;

// Keeps a floating panel's rounded outline right on every X11 desktop. With a compositing
// manager the panel stays translucent and may fade; without one the server cannot blend, so the
// panel is cut to its outline with a shape mask (its corners show what lies beneath, not black)
// and appears and disappears at once. Follows the manager as it starts and stops.
class PanelTranslucency : public QObject {
    Q_OBJECT
public:
    // outline: the drawn shape in the panel's coordinates, asked again on each refresh;
    // `manager` (the display's one watcher) must outlive the panel.
    PanelTranslucency(QWidget &panel, std::function<QPainterPath()> outline, CompositingManager &manager);

    // Whether fades are seen: only a compositing manager applies window opacity.
    bool animatesOpacity() const;
    // Cuts the panel again; call after the panel's size or outline changed.
    void refresh();

private:
    QPointer<QWidget> m_panel;
    std::function<QPainterPath()> m_outline;
    CompositingManager &m_manager;
};

} // namespace talvenor
