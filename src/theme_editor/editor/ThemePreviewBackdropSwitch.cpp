/*
 * Offers the light and dark preview backdrops as a pair of exclusive buttons, and dresses the
 * toolbar's preview action for playing or stopped. The view holds the chosen backdrop: a click
 * only sends it there, and the view's change signal makes the switch read it back. A change made
 * elsewhere therefore shows here as well.
 */
#include "theme_editor/editor/ThemePreviewBackdropSwitch.h"

#include "core/LanguageManager.h"
#include "theme_editor/editor/ThemeEditorView.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace talvenor {

namespace {

// The play or stop symbol in `color`. The style's media icons are black on every palette, and
// vanish on a dark toolbar.
QIcon mediaSymbol(bool isStop, const QColor &color)
{
    // Shapes are laid out on a 16 by 16 grid and scaled to each size, so the 32 pixel pixmap has
    // factor 2 and the stop square from 4 to 12 covers 8 to 24.
    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.scale(side / 16.0, side / 16.0);
        if (isStop)
            painter.drawRect(QRectF(4, 4, 8, 8));
        else
            painter.drawPolygon(QPolygonF{QPointF(4.5, 3), QPointF(13, 8), QPointF(4.5, 13)});
        // Painting must end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

ThemePreviewBackdropSwitch::ThemePreviewBackdropSwitch(ThemeEditorView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
    , m_segments(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("theme-editor-preview-background"));
    setFixedWidth(kWidth);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const ThemePreviewCanvasBackground background :
         {ThemePreviewCanvasBackground::light, ThemePreviewCanvasBackground::dark}) {
        auto *segment = new QToolButton(this);
        segment->setCheckable(true);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The enum value is the button's id, which lets the other methods find a segment by
        // background and lets the click handler cast the id back.
        m_segments->addButton(segment, int(background));
        row->addWidget(segment);
    }
    m_segments->setExclusive(true);
    // idClicked comes from clicks and not from setChecked, so showBackground can check a segment
    // without sending the choice to the view again.
    connect(m_segments, &QButtonGroup::idClicked, this,
            [this](int id) { m_view.setPreviewCanvasBackground(ThemePreviewCanvasBackground(id)); });
    connect(&view, &ThemeEditorView::previewCanvasBackgroundChanged, this, &ThemePreviewBackdropSwitch::showBackground);
    showBackground();
    showTexts();
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &ThemePreviewBackdropSwitch::showTexts);
}

void ThemePreviewBackdropSwitch::showTexts()
{
    setToolTip(localizedString(QStringLiteral("theme.editor.preview_background_help")));
    setAccessibleName(localizedString(QStringLiteral("theme.editor.preview_background")));
    m_segments->button(int(ThemePreviewCanvasBackground::light))
        ->setText(localizedString(QStringLiteral("theme.editor.preview_background_light")));
    m_segments->button(int(ThemePreviewCanvasBackground::dark))
        ->setText(localizedString(QStringLiteral("theme.editor.preview_background_dark")));
}

// Works only for a background that has a segment, light or dark; for another value the group
// returns null, which must not be dereferenced.
QAbstractButton &ThemePreviewBackdropSwitch::segment(ThemePreviewCanvasBackground background) const
{
    return *m_segments->button(int(background));
}

// Checking one segment is enough, as the exclusive group unchecks the other.
void ThemePreviewBackdropSwitch::showBackground()
{
    m_segments->button(int(m_view.previewCanvasBackground()))->setChecked(true);
}

// The text and symbol name what the next click does: stop while playing, preview otherwise. The
// icon is drawn anew on each call, so it takes the palette's colour of that moment.
void themePreviewToolbar::showPreviewState(QAction &action, bool isPreviewing)
{
    action.setText(localizedString(isPreviewing ? QStringLiteral("theme.editor.stop")
                                                : QStringLiteral("theme.editor.preview_action")));
    action.setToolTip(action.text());
    action.setIcon(mediaSymbol(isPreviewing, QApplication::palette().color(QPalette::ButtonText)));
}

} // namespace talvenor
