/*
 * Shows the dictation state in the tray icon and turns clicks on it into a window request or a
 * menu. A click enters handleStatusItemClick, which either calls back for the main window or goes
 * through showMenu to buildMenu. That method asks StatusBarMenuEntryPolicy which entries to show
 * and wires them to the callbacks in m_actions. Settings such as whisper mode are not stored here:
 * they are read through the callbacks whenever a menu is built or an entry is chosen.
 */
#include "app/StatusBarController.h"

#include "core/LanguageManager.h"

#include <QAction>
#include <QMenu>

namespace talvenor {

// The item is kept by reference, so it must outlive the controller. The idle symbol is set here so
// that the icon has a picture before the first updateIcon call.
StatusBarController::StatusBarController(StatusItem &item, Actions actions, QObject *parent)
    : QObject(parent)
    , m_item(item)
    , m_actions(std::move(actions))
{
    m_item.setToolTip(QString::fromLatin1(kToolTip));
    m_item.setSymbol(symbolName(AppState::idle()));
    connect(&m_item, &StatusItem::clicked, this, &StatusBarController::handleStatusItemClick);
}

// Defined here because the header only forward-declares QMenu, and deleting the menu held by
// m_menu needs the complete type.
StatusBarController::~StatusBarController() = default;

QString StatusBarController::symbolName(const AppState &state)
{
    switch (state.kind) {
    case AppState::Kind::recording:
        return QStringLiteral("mic.fill");
    case AppState::Kind::transcribing:
        return QStringLiteral("ellipsis.circle");
    case AppState::Kind::inserting:
        return QStringLiteral("text.cursor");
    case AppState::Kind::idle:
    // Idle and showingResult share the symbol after the switch, so the icon is back to its resting
    // look as soon as a result is shown.
    case AppState::Kind::showingResult:
        break;
    }
    return QStringLiteral("mic.badge.plus");
}

void StatusBarController::updateIcon(const AppState &state)
{
    m_item.setSymbol(symbolName(state));
}

void StatusBarController::handleStatusItemClick(StatusItem::Click click)
{
    // The modifier is checked for primary clicks too, so Control with a primary click gives the
    // menu and not the main window.
    if (click == StatusItem::Click::context || m_item.isControlKeyHeld()) {
        showMenu();
        return;
    }
    m_actions.onOpenMainWindow();
}

QMenu *StatusBarController::showMenu()
{
    // The new menu is complete before the assignment deletes the previous one. Pointers from an
    // earlier showMenu or currentMenu call end here, together with that menu's actions.
    m_menu = buildMenu(m_item.isRevealKeyHeld());
    m_item.popUpMenu(*m_menu);
    return m_menu.get();
}

std::unique_ptr<QMenu> StatusBarController::buildMenu(bool isRevealKeyHeld)
{
    // The menu has no parent, so the unique_ptr is its sole owner. The connections below use the
    // controller as context and end with whichever goes first, the action or the controller.
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("status-menu"));
    using Entry = StatusBarMenuEntryPolicy::Entry;
    // The developer entries stay out of this menu.
    const QList<Entry> entries = StatusBarMenuEntryPolicy::entries(false, m_actions.getDebugViewMode(), isRevealKeyHeld);
    for (Entry entry : entries) {
        switch (entry) {
        case Entry::dashboard:
            connect(menu->addAction(localizedString(QStringLiteral("menu.dashboard"))), &QAction::triggered, this,
                    [this] { m_actions.onOpenDashboard(); });
            break;
        case Entry::whisperMode: {
            QAction *action = menu->addAction(localizedString(QStringLiteral("menu.whisper_mode")));
            action->setCheckable(true);
            action->setChecked(m_actions.isWhisperModeEnabled());
            // The handler flips the value read at the click, not the check mark: if the menu
            // opened with the mode off and it was turned on meanwhile, the click turns it off.
            // Setting the check mark above does not emit triggered, so building the menu changes
            // no setting.
            connect(action, &QAction::triggered, this,
                    [this] { m_actions.setWhisperModeEnabled(!m_actions.isWhisperModeEnabled()); });
            break;
        }
        case Entry::floatingButton: {
            QAction *action = menu->addAction(localizedString(QStringLiteral("menu.show_widget")));
            action->setCheckable(true);
            action->setChecked(m_actions.isWidgetVisible());
            connect(action, &QAction::triggered, this,
                    [this] { m_actions.setWidgetVisible(!m_actions.isWidgetVisible()); });
            break;
        }
        case Entry::themes:
            connect(menu->addAction(localizedString(QStringLiteral("menu.theme_gallery"))), &QAction::triggered, this,
                    [this] {
                        // Unlike the other callbacks used here, this one has no default, and
                        // calling an empty std::function throws.
                        if (m_actions.openThemeGallery)
                            m_actions.openThemeGallery();
                    });
            break;
        case Entry::separator:
            menu->addSeparator();
            break;
        case Entry::onboarding:
            connect(menu->addAction(localizedString(QStringLiteral("menu.onboarding_guide"))), &QAction::triggered,
                    this, [this] { m_actions.onOpenOnboarding(); });
            break;
        case Entry::quit: {
            QAction *action = menu->addAction(localizedString(QStringLiteral("menu.quit")));
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
            connect(action, &QAction::triggered, this, [this] { m_actions.quit(); });
            break;
        }
        case Entry::themeEditor:
        case Entry::debug:
            break; // no item
        }
    }
    return menu;
}

} // namespace talvenor
