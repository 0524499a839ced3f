#include "screens/main/MainWindowView.h"

#include "core/LanguageManager.h"
#include "platform/Bundle.h"
#include "platform/Clock.h"
#include "screens/dashboard/HomeScreen.h"
#include "screens/main/ExternalAPIScreen.h"
#include "screens/main/GlossaryScreen.h"
#include "screens/main/MainWindowNavigation.h"
#include "screens/main/MembershipScreen.h"
#include "screens/main/NavigationViewModel.h"
#include "screens/main/PlaceholderPage.h"
#include "screens/main/PromptsScreen.h"
#include "screens/main/SidebarView.h"
#include "ui/AppPalette.h"
#include "ui/CentredWindowPlacement.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>

#include <algorithm>

namespace talvenor {

namespace {

// The vertical line between the sidebar and the page.
class VerticalDivider : public QWidget {
public:
    VerticalDivider()
    {
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), appPalette::separator(*this));
    }
};

const Bundle &programResources()
{
    static const Bundle resources = Bundle::fromEnvironment();
    return resources;
}

} // namespace

MainWindowView::MainWindowView(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("main-window"));
    setWindowTitle(QStringLiteral("Talvenor"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    applyLayoutRule(this);
}

MainWindowView::~MainWindowView() = default;

void MainWindowView::applyLayoutRule(QWidget *window)
{
    const int height = std::max(window->height(), kMinimumContentHeight);
    window->setMinimumSize(kContentWidth, kMinimumContentHeight);
    window->setMaximumSize(kContentWidth, std::max(window->maximumHeight(), kMinimumContentHeight));
    // No maximise button and no full screen: the layout is made for one width. The hints are
    // named in full, since Qt adds a maximise button to a window that names none; and they are
    // set only when they differ, since a change of flags gives a shown window a new native one.
    if (window->windowFlags() != kWindowFlags)
        window->setWindowFlags(kWindowFlags);
    if (window->width() != kContentWidth || window->height() < kMinimumContentHeight)
        window->resize(kContentWidth, height);
}

void MainWindowView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A window manager may still maximise or fill the screen on its own (a key binding, a
    // double click on the title): the window goes back to its one width.
    if (event->type() == QEvent::WindowStateChange
        && (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        QMetaObject::invokeMethod(
            this, [this] { setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen)); },
            Qt::QueuedConnection);
}

void MainWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Opened (or opened again) by the program: in the middle of its screen, wherever it was
    // when it was closed.
    if (!event->spontaneous() && isWindow()) {
        if (!m_placement)
            m_placement = new CentredWindowPlacement(*this);
        m_placement->place();
    }
    if (!m_dependencies.isOnboardingCompleted()) {
        if (m_dependencies.showOnboarding)
            m_dependencies.showOnboarding();
        return;
    }
    if (!m_navigation)
        buildContent();
    m_windowNavigation->contentAppeared();
}

void MainWindowView::buildContent()
{
    // Every control inside takes the selection colour as its tint.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Highlight, appPalette::brandSelection());
    setPalette(tinted);
    m_navigation = new NavigationViewModel(m_dependencies.standard, this);
    m_windowNavigation = new MainWindowNavigation(
        MainWindowNavigation::Dependencies{*m_navigation, m_dependencies.requests, m_dependencies.standard,
                                           m_dependencies.isOnboardingCompleted, m_dependencies.applyStartHidden},
        this);
    m_sidebar = new SidebarView(*m_navigation, m_dependencies.appVersion, m_dependencies.appBuild);
    m_row->addWidget(m_sidebar);
    m_row->addWidget(new VerticalDivider);
    connect(m_navigation, &NavigationViewModel::changed, this, &MainWindowView::showSelectedPage);
    if (LanguageManager *language = LanguageManager::shared())
        // After the picker that changed the language has returned: it may be on the page.
        connect(language, &LanguageManager::languageChanged, this, &MainWindowView::rebuildPage, Qt::QueuedConnection);
    showSelectedPage();
}

void MainWindowView::showSelectedPage()
{
    const SidebarTab tab = m_navigation->selectedTab();
    if (m_page && m_pageTab == tab)
        return;
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = makePage(tab);
    m_pageTab = tab;
    m_row->addWidget(m_page, 1);
}

void MainWindowView::rebuildPage()
{
    m_pageTab.reset();
    showSelectedPage();
}

QWidget *MainWindowView::makePage(SidebarTab tab)
{
    if (QWidget *settingsPage = m_dependencies.makeSettingsPage ? m_dependencies.makeSettingsPage(tab) : nullptr) {
        settingsPage->setProperty("sidebarTab", sidebarTab::rawValue(tab));
        return settingsPage;
    }
    QWidget *page = nullptr;
    if (tab == SidebarTab::externalAPI)
        page = new ExternalAPIScreen(m_dependencies.multimodalStore, m_dependencies.keyVerifier,
                                     m_dependencies.vocabulary, &m_dependencies.requests);
    else if (tab == SidebarTab::home && m_dependencies.historyStore)
        page = new HomeScreen(HomeScreen::Dependencies{
            .history = *m_dependencies.historyStore,
            .clock = m_dependencies.clock});
    else if (tab == SidebarTab::glossary && m_dependencies.promptStore)
        page = new GlossaryScreen(GlossaryScreen::Dependencies{.promptStore = *m_dependencies.promptStore,
                                                               .providerStore = m_dependencies.multimodalStore,
                                                               .dialogs = m_dependencies.glossaryDialogs,
                                                               .vocabulary = m_dependencies.vocabulary});
    else if (tab == SidebarTab::prompts && m_dependencies.promptStore)
        page = new PromptsScreen(PromptsScreen::Dependencies{.promptStore = *m_dependencies.promptStore,
                                                             .providerStore = m_dependencies.multimodalStore,
                                                             .requests = m_dependencies.requests,
                                                             .entitlementStore = m_dependencies.entitlementStore,
                                                             .makeTranslationSection = m_dependencies.makeTranslationSection});
    else if (tab == SidebarTab::membership && m_dependencies.entitlementStore)
        page = new MembershipScreen(MembershipScreen::Dependencies{
            .managedStore = *m_dependencies.entitlementStore,
            .resources = m_dependencies.resources ? *m_dependencies.resources : programResources(),
            .reduceMotion = m_dependencies.reduceMotion,
            .requests = &m_dependencies.requests});
    else if (tab == SidebarTab::history && m_dependencies.makeHistoryScreen)
        page = m_dependencies.makeHistoryScreen();
    else
        page = new PlaceholderPage(sidebarTab::title(tab));
    page->setProperty("sidebarTab", sidebarTab::rawValue(tab));
    return page;
}

} // namespace talvenor
