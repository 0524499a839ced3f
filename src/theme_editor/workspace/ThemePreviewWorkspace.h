#pragma once

#include "theme/ThemeRecord.h"

#include <QWidget>

class QLabel;
class QScrollArea;

namespace talvenor {

class AudioLevelProvider;
class Clock;
class ThemePreviewCanvas;
class ThemePreviewInspectionMonitor;
class ThemeTokenInspectionCoordinator;
enum class ThemePreviewCanvasBackground;

// The theme editor's preview column: the canvas on the light or dark backdrop in a vertical
// scroll area, as wide as the width rule gives and centred, and the "saved version" badge in the
// top trailing corner while comparing. While comparing the canvas has no inspection and no
// looping animations; otherwise the coordinator gets the canvas's regions and the window's events
// through the monitor, and looping animations run only while the sample plays (never with
// reduced motion). Main thread only.
class ThemePreviewWorkspace final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBadgeMargin = 12;

    // `clock` turns the result panels' spinners.
    ThemePreviewWorkspace(ThemeRecord record, AudioLevelProvider &liveAudio, Clock &clock,
                          ThemeTokenInspectionCoordinator &inspection, QWidget *parent = nullptr);
    ~ThemePreviewWorkspace() override;

    void setRecord(ThemeRecord record);
    void setBackground(ThemePreviewCanvasBackground background);
    void setComparing(bool isComparing);
    void setPreviewing(bool isPreviewing);
    void setReduceMotion(bool reduceMotion);
    bool continuousAnimations() const;

    ThemePreviewCanvas &canvas() const { return *m_canvas; }
    ThemePreviewInspectionMonitor &monitor() const { return *m_monitor; }
    QScrollArea &scrollArea() const { return *m_scroll; }
    QLabel &badge() const { return *m_badge; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyMotion();
    void placeBadge();

    ThemeTokenInspectionCoordinator &m_inspection;
    bool m_isComparing = false;
    bool m_isPreviewing = false;
    bool m_reduceMotion = false;
    QScrollArea *m_scroll = nullptr;
    ThemePreviewCanvas *m_canvas = nullptr;
    ThemePreviewInspectionMonitor *m_monitor = nullptr;
    QLabel *m_badge = nullptr;
};

} // namespace talvenor
