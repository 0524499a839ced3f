/*
 * Owns the gallery's window and carries requests from outside, and the window's own events, to the
 * view inside it. The constructor builds window and view and then watches the window through
 * eventFilter. Revealing a theme and stopping animations each raise a counter in m_model before
 * the view is told. Installing a package shows the window first and reveals the theme once the
 * view reports its id.
 */
#include "theme_editor/gallery/ThemeGalleryPanel.h"

#include "core/LanguageManager.h"
#include "platform/PreferenceStore.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/gallery/ThemeGalleryPreferenceKeys.h"
#include "theme_editor/gallery/ThemeGalleryView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace talvenor {

// Creates no window and no view, which is why present and revealTheme test for them.
ThemeGalleryPanel::ThemeGalleryPanel() = default;

ThemeGalleryPanel::ThemeGalleryPanel(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_preferences(&dependencies.preferences)
    , m_window(new QWidget(nullptr, Qt::Window))
{
    m_window->setObjectName(QStringLiteral("theme-gallery"));
    m_window->setWindowTitle(localizedString(QStringLiteral("theme.gallery.title")));
    // The window is the connection's context, so the captured pointer is not used after the window
    // is gone.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, m_window,
                [window = m_window] { window->setWindowTitle(localizedString(QStringLiteral("theme.gallery.title"))); });
    m_window->setMinimumSize(kMinimumSize);
    m_window->resize(kDefaultSize);
    // With nothing saved this is empty and the default size above stands. A restored position does
    // not last, since present centres a hidden window before showing it.
    const QByteArray saved =
        QByteArray::fromBase64(m_preferences->value(QString::fromLatin1(themegallerykeys::kWindowGeometry)).toByteArray());
    if (!saved.isEmpty())
        m_window->restoreGeometry(saved);

    // Set before the view is built, because the view is handed the same dialogs.
    dependencies.dialogs.setParentWindow(m_window);
    m_view = new ThemeGalleryView({.store = dependencies.store,
                                   .dialogs = dependencies.dialogs,
                                   .motion = dependencies.motion,
                                   .playback = dependencies.playback},
                                  m_window);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // Installed last: eventFilter uses m_view without a test, so the view has to exist before
    // events arrive.
    m_window->installEventFilter(this);
}

ThemeGalleryPanel::~ThemeGalleryPanel()
{
    // The window was made without a parent, so it is deleted here; the view goes with it as its
    // child.
    delete m_window.data();
}

void ThemeGalleryPanel::revealTheme(const QString &themeID)
{
    // The raised generation makes a second request for the same theme differ from the first.
    m_model.externalRefresh = ThemeGalleryRefreshState{themeID, m_model.externalRefresh.generation + 1};
    if (m_view)
        m_view->handleRefresh(m_model.externalRefresh);
    present();
}

void ThemeGalleryPanel::present()
{
    if (!m_window)
        return;
    // Only a hidden window is centred; a visible one stays where the user put it.
    if (!m_window->isVisible()) {
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            // The window's own area is centred, not its frame: the window manager frames it only
            // at the first showing, and a hidden window's frame geometry is not reliable, so only
            // the client area lands on the same place at every opening.
            QRect area(QPoint(), m_window->size());
            area.moveCenter(screen->availableGeometry().center());
            m_window->setGeometry(area);
        }
    }
    m_window->show();
    // Focus-stealing prevention may refuse the activation; some window managers then only mark
    // the window as wanting attention.
    m_window->raise();
    m_window->activateWindow();
}

void ThemeGalleryPanel::installThemePackage(const QString &filePath)
{
    present();
    // The callback may run after the panel is gone; the guarded pointer then reads as null.
    // Without an installed id nothing is revealed.
    QPointer<ThemeGalleryPanel> self(this);
    m_view->installFromFile(filePath, [self](const std::optional<QString> &installed) {
        if (self && installed)
            self->revealTheme(*installed);
    });
}

void ThemeGalleryPanel::raiseStopGeneration()
{
    ++m_model.animationStopGeneration;
    m_view->handleStopRequest();
}

void ThemeGalleryPanel::saveGeometry()
{
    // Stored as Base64 text because the geometry is binary; the constructor decodes it the same
    // way.
    m_preferences->setValue(QString::fromLatin1(themegallerykeys::kWindowGeometry),
                            QString::fromLatin1(m_window->saveGeometry().toBase64()));
}

// Watches without intercepting: each path ends in the base class, which returns false, so the
// window still handles its events.
bool ThemeGalleryPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window.data())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    // Closing a visible window also hides it, so the Hide case follows and saves and stops again.
    // Only Close tells the view that it has disappeared.
    case QEvent::Close:
        saveGeometry();
        raiseStopGeneration();
        m_view->handleDisappeared();
        break;
    case QEvent::Hide:
        saveGeometry();
        raiseStopGeneration();
        break;
    case QEvent::WindowStateChange:
        // The event also arrives on maximising and restoring, which must not stop the animation.
        if (m_window->windowState() & Qt::WindowMinimized)
            raiseStopGeneration();
        break;
    case QEvent::WindowDeactivate:
        raiseStopGeneration();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Ignores the path and reports that importing is unavailable, so a request to open a package still
// gets an answer.
void UnavailableThemeGalleryPanel::installThemePackage(const QString &)
{
    m_alerts.showError(localizedString(QStringLiteral("theme.import.unavailable")));
}

} // namespace talvenor
