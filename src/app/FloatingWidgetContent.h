#pragma once

#include <QIcon>
#include <QPainterPath>
#include <QWidget>

class QVariantAnimation;

namespace talvenor {

// The widget's face: the application icon (or a grey circle with a waveform when there is
// none), 36 points inside a 40-point frame, growing by 8 % under the pointer. It leaves mouse
// presses to its panel, which tells a click from a drag. Renders standalone with grab().
class FloatingWidgetContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFrameSize = 40;
    static constexpr int kIconSize = 36;
    static constexpr double kHoverScale = 1.08;

    // A null icon means the application's window icon.
    explicit FloatingWidgetContent(QWidget *parent = nullptr, QIcon icon = {});

    bool isHovered() const { return m_isHovered; }
    void setHovered(bool hovered);
    // The scale drawn now (moves towards 1.08 or 1.0 over 0.15 s after a hover change).
    double scale() const { return m_scale; }
    // The outline of what is drawn now, in this widget's coordinates: the icon's opaque
    // pixels (at least half covered), or the fallback's disc.
    QPainterPath drawnShape() const;

Q_SIGNALS:
    // What is drawn grew or shrank.
    void drawnShapeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRectF iconBounds() const;
    void paintFallbackIcon(QPainter &painter, const QRectF &bounds) const;

    QIcon m_icon;
    bool m_isHovered = false;
    double m_scale = 1.0;
    QVariantAnimation *m_scaleAnimation = nullptr;
};

} // namespace talvenor
