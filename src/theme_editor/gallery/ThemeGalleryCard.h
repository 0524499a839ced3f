#pragma once

#include "session/CapsuleLook.h"
#include "theme/ThemePreviewAudio.h"
#include "theme/ThemeRecord.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QPushButton;
class QToolButton;

namespace talvenor {

// How a card shows a theme's name and author: texts anyone can write into a package, so what is
// laid out is bounded whatever they hold, and none of them can pass for the Default Theme's card.
// Pure; any thread.
namespace themeGalleryCardName {

// At most this many UTF-16 code units of a text are ever laid out (a card shows far fewer).
inline constexpr qsizetype kMaximumShownCodeUnits = 160;
// Marks stacked on one character beyond this are dropped: nothing more can be read of them, and
// thousands of them made one line cost a layout of thousands of glyphs.
inline constexpr int kMaximumMarksPerCharacter = 3;

// The text as one line: characters that steer the writing direction or draw nothing (directional
// overrides, isolates and marks, zero-width spaces and joiners, other format characters) are
// removed, so the line reads in the order it is stored; line breaks, tabs and other control
// characters become spaces and runs of white space one space, trimmed at both ends; marks beyond
// kMaximumMarksPerCharacter on one character are dropped; and the result is cut (never inside a
// surrogate pair) to kMaximumShownCodeUnits.
QString oneLine(const QString &text);

// Whether a theme's name reads as `defaultName` once shown: the same after `oneLine`,
// compatibility normalisation, case folding and with white space left out ("Default\u200BTheme",
// "DEFAULT THEME" and a full-width "Ｄｅｆａｕｌｔ Ｔｈｅｍｅ" all do), or made of letters that look
// alike (Unicode's confusable skeleton: a Cyrillic "Dеfаult Thеmе", a Greek "DΕFΑULT ΤΗΕΜΕ").
bool readsAs(const QString &name, const QString &defaultName);

} // namespace themeGalleryCardName

class AudioLevelProvider;
class ThemeCapsulePreview;
class ThemeGalleryCardLine;

// One installed theme in the gallery: its capsule preview over a faint rounded area, the remove
// button in the area's corner (never for the Default Theme; seen only while the card is hovered or
// the button has focus, yet always on the accessibility bus), the theme's name and author, each
// one line cut to the card (themeGalleryCardName above), and the apply button; a card whose name
// reads as the Default Theme's shows its id after the author. A click anywhere but on the two buttons asks to select the card. The card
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
        // What its preview's capsule shows.
        CapsuleLook look = {.kind = CapsuleLook::Kind::recording};
        bool isPlaying = false;
        double transcriptionProgress = 0;
        // A card whose name reads as this one shows its theme's id beside the author.
        QString defaultThemeName = {};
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
    ThemeGalleryCardLine *m_name = nullptr;
    ThemeGalleryCardLine *m_author = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace talvenor
