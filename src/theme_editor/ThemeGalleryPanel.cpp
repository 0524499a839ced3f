/*
 * Owns a single top-level window and brings it forward on request, recording in the model which
 * theme to reveal.
 */
#include "theme_editor/ThemeGalleryPanel.h"

#include "core/LanguageManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace talvenor {

ThemeGalleryPanel::ThemeGalleryPanel(QObject *parent)
    : QObject(parent)
    , m_window(new QWidget(nullptr, Qt::Window))
{
    m_window->setObjectName(QStringLiteral("theme-gallery"));
    m_window->resize(760, 620);
    m_window->setMinimumSize(620, 480);
    m_window->setWindowTitle(localizedString(QStringLiteral("theme.gallery.title")));
}

ThemeGalleryPanel::~ThemeGalleryPanel()
{
    // The window has no parent to delete it; the pointer is null if it is already gone.
    delete m_window.data();
}

void ThemeGalleryPanel::revealTheme(const QString &themeID)
{
    // The generation rises even when the same theme is revealed twice, so the two requests differ.
    m_model.externalRefresh = ThemeGalleryRefreshState{themeID, m_model.externalRefresh.generation + 1};
    present();
}

void ThemeGalleryPanel::present()
{
    // Centred only while hidden, so a visible window stays where the user put it.
    if (!m_window->isVisible()) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace talvenor
