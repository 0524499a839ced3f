#pragma once

#include "hotkey/HotkeyKeycap.h"

#include <QWidget>

class QVariantAnimation;

namespace talvenor {

// One key drawn as a small dark keyboard key: the modifier symbol and name in its corners, the
// character in its middle, nothing on Space. Pressed, it glows green and sinks a little.
class PhysicalKeycapView : public QWidget {
    Q_OBJECT
public:
    PhysicalKeycapView(HotkeyKeycap key, bool isPressed, bool isInline, bool reduceMotion, QWidget *parent = nullptr);

    // The key's size in points, as drawn (without the pressed scale).
    static QSize keySize(HotkeyKeycap::Kind kind, bool isInline);

    const HotkeyKeycap &key() const { return m_key; }
    bool isPressed() const { return m_isPressed; }
    // Animated unless reduce motion is on; the first look (from the constructor) never is.
    void setPressed(bool isPressed);

    // How far the pressed look has come in (0 to 1) and the key's current scale.
    qreal pressedProgress() const { return m_pressedProgress; }
    qreal scale() const { return m_scale; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintContent(class QPainter &painter, const QRectF &keyRect) const;

    HotkeyKeycap m_key;
    bool m_isPressed;
    bool m_isInline;
    bool m_reduceMotion;
    qreal m_pressedProgress;
    qreal m_scale;
    QVariantAnimation *m_pressedAnimation;
    QVariantAnimation *m_scaleAnimation;
};

} // namespace talvenor
