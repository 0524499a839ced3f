#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace talvenor {

class MotionPreferences;

// The inspector's change from one object's sections to another's: a picture of what the
// inspector showed lies over the new sections and fades out over 0.16 s (ease-in-out), so the
// new content appears through it. It takes no clicks, and with the desktop's reduce motion the
// new content shows at once. Lies over `viewport`, raised above the content laid in after the
// picture was taken. Main thread only.
class ThemeInspectorSelectionFade final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMilliseconds = 160;

    ThemeInspectorSelectionFade(QWidget &viewport, const MotionPreferences &motion);

    // Call before the content changes: keeps a picture of the viewport as it is now.
    void captureBefore();
    // Call once the new content is in place: fades the picture away.
    void fadeToNewContent();
    bool isFading() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget &m_viewport;
    const MotionPreferences &m_motion;
    QVariantAnimation *m_fade;
    QPixmap m_before;
    double m_opacity = 0;
};

} // namespace talvenor
