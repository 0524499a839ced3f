#pragma once

#include "theme/ThemePreviewAudio.h"
#include "theme/ThemeRecord.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;
class QToolButton;

namespace talvenor {

class AudioLevelProvider;
class ThemeCapsulePreview;

// One installed theme in the gallery: its capsule preview over a faint rounded area, the remove
// button in the area's corner (never for the Default Theme; seen only while the card is hovered or
// the button has focus, yet always on the accessibility bus), the theme's name and author, and
// the apply button. A click anywhere but on the two buttons asks to select the card. The card
// only shows what it is given and reports the three requests. Main thread only.
class ThemeGalleryCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 12;
    static constexpr int kSpacing = 12;
    static constexpr int kPreviewHeight = 104;
    static constexpr double kCornerRadius = 12;
    static constexpr double kPreviewCornerRadius = 10;
    static constexpr double kSelectedBorderWidth = 4;
    static constexpr double kBorderWidth = 1;

    struct Fields {
        ThemeRecord record;
        bool isSelected = false;
        bool isApplied = false;
        ThemePreviewPhase phase = ThemePreviewPhase::recording;
        bool isPlaying = false;
        double transcriptionProgress = 0;
        double audioDuration = 0;
    };

    ThemeGalleryCard(Fields fields, AudioLevelProvider &audioLevel, QWidget *parent = nullptr);
    ~ThemeGalleryCard() override;

    void setFields(Fields fields);
    void setReduceMotion(bool reduceMotion);
    const Fields &fields() const { return m_fields; }
    const QString &themeID() const { return m_fields.record.id(); }

    // The selected card's border colour: sRGB (0, 122, 255).
    static QColor selectionColor();

    ThemeCapsulePreview &preview() const { return *m_preview; }
    QPushButton &applyButton() const { return *m_apply; }
    // None on the Default Theme's card.
    QToolButton *removeButton() const { return m_remove; }
    // Whether the remove button can be seen now (hovered card or focused button).
    bool isRemoveButtonShown() const;

Q_SIGNALS:
    void selectRequested();
    void applyRequested();
    void removeRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTexts();
    void updateRemoveOpacity();
    void placeRemoveButton();
    QRectF previewArea() const;

    Fields m_fields;
    bool m_isHovered = false;
    bool m_isRemoveFocused = false;
    bool m_isPressed = false;
    ThemeCapsulePreview *m_preview = nullptr;
    QToolButton *m_remove = nullptr;
    QGraphicsOpacityEffect *m_removeOpacity = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_author = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace talvenor
