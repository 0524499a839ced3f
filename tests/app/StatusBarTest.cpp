/*
 * Checks the status bar from its rules up to its clicks and colours. A table fixes which menu
 * entries appear for a given developer flag, view mode and Option key. The controller tests then
 * emit clicks on a fake tray item and trigger menu actions, and read the results from the fake and
 * from counters that the callbacks raise. The last test fixes which glyph colour wins for a given
 * panel and desktop.
 */
#include "app/StatusBarController.h"
#include "app/StatusBarMenuEntryPolicy.h"
#include "app/StatusIconPalette.h"
#include "StatusBarFakes.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using Entry = StatusBarMenuEntryPolicy::Entry;

// One row of the table: the same entries, in the same order, are expected for every mode listed in
// modes.
struct PolicyCase {
    const char *name;
    bool isDeveloper;
    std::vector<DebugViewMode> modes;
    bool isOptionHeld;
    QList<Entry> entries;
};

class StatusBarMenuEntryPolicyTable : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(StatusBarMenuEntryPolicyTable, EntriesFollowDeveloperModeAndOption)
{
    const PolicyCase &policyCase = GetParam();
    // A row covers several modes under one test name, so the mode is added to the failure message.
    for (DebugViewMode mode : policyCase.modes)
        EXPECT_EQ(StatusBarMenuEntryPolicy::entries(policyCase.isDeveloper, mode, policyCase.isOptionHeld),
                  policyCase.entries)
            << debugViewMode::rawValue(mode).toStdString();
}

// For rows where the view mode must make no difference: a user who is no developer sees the same
// menu in all three.
const std::vector<DebugViewMode> kAnyMode{DebugViewMode::release, DebugViewMode::alpha, DebugViewMode::dev};

// Option adds themes for everybody. The other additions need a developer: debug in any mode,
// floatingButton in dev, and themeEditor with Option in alpha or dev. So a developer in alpha with
// Option gets themes and themeEditor but no floatingButton, and in release with Option only themes
// and debug on top of the plain menu.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusBarMenuEntryPolicyTable,
    ::testing::Values(
        PolicyCase{"User", false, kAnyMode, false,
                   {Entry::dashboard, Entry::whisperMode, Entry::separator, Entry::onboarding, Entry::separator, Entry::quit}},
        PolicyCase{"UserWithOption", false, kAnyMode, true,
                   {Entry::dashboard, Entry::whisperMode, Entry::themes, Entry::separator, Entry::onboarding,
                    Entry::separator, Entry::quit}},
        PolicyCase{"DeveloperReleaseOrAlpha", true, {DebugViewMode::release, DebugViewMode::alpha}, false,
                   {Entry::dashboard, Entry::whisperMode, Entry::separator, Entry::onboarding, Entry::separator,
                    Entry::debug, Entry::quit}},
        PolicyCase{"DeveloperDev", true, {DebugViewMode::dev}, false,
                   {Entry::dashboard, Entry::whisperMode, Entry::floatingButton, Entry::separator, Entry::onboarding,
                    Entry::separator, Entry::debug, Entry::quit}},
        PolicyCase{"DeveloperReleaseWithOption", true, {DebugViewMode::release}, true,
                   {Entry::dashboard, Entry::whisperMode, Entry::themes, Entry::separator, Entry::onboarding,
                    Entry::separator, Entry::debug, Entry::quit}},
        PolicyCase{"DeveloperAlphaWithOption", true, {DebugViewMode::alpha}, true,
                   {Entry::dashboard, Entry::whisperMode, Entry::themes, Entry::themeEditor, Entry::separator,
                    Entry::onboarding, Entry::separator, Entry::debug, Entry::quit}},
        PolicyCase{"DeveloperDevWithOption", true, {DebugViewMode::dev}, true,
                   {Entry::dashboard, Entry::whisperMode, Entry::floatingButton, Entry::themes, Entry::themeEditor,
                    Entry::separator, Entry::onboarding, Entry::separator, Entry::debug, Entry::quit}}),
    [](const ::testing::TestParamInfo<PolicyCase> &info) { return std::string(info.param.name); });

// Flattens a menu to text, with "---" for a separator, so that one comparison checks entries,
// order and grouping.
QStringList titles(const QMenu &menu)
{
    QStringList titles;
    for (QAction *action : menu.actions())
        titles.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return titles;
}

// Each test makes its controller as a local variable, so the item and the state that the callbacks
// reach through this outlive it.
class StatusBarControllerTest : public ::testing::Test {
protected:
    StatusBarControllerTest()
    {
        m_actions.onOpenMainWindow = [this] { ++m_mainWindowOpenings; };
        // Getter and setter share m_whisper, so a flip made through the menu is what the next menu
        // reads back.
        m_actions.isWhisperModeEnabled = [this] { return m_whisper; };
        m_actions.setWhisperModeEnabled = [this](bool enabled) { m_whisper = enabled; };
        m_actions.openThemeGallery = [this] { ++m_galleryOpenings; };
        m_actions.quit = [this] { ++m_quits; };
    }

    testing::FakeStatusItem m_item;
    StatusBarController::Actions m_actions;
    int m_mainWindowOpenings = 0;
    int m_galleryOpenings = 0;
    int m_quits = 0;
    bool m_whisper = false;
};

TEST_F(StatusBarControllerTest, PrimaryClickOpensTheMainWindowContextAndControlClickOpenTheMenu)
{
    StatusBarController controller(m_item, m_actions);
    EXPECT_EQ(m_item.toolTip, "Talvenor");
    // The checks follow without running an event loop, so the click has to be handled within the
    // emit.
    Q_EMIT m_item.clicked(StatusItem::Click::primary);
    EXPECT_EQ(m_mainWindowOpenings, 1);
    EXPECT_EQ(m_item.menusShown, 0);

    Q_EMIT m_item.clicked(StatusItem::Click::context);
    EXPECT_EQ(m_item.menusShown, 1);
    m_item.controlHeld = true;
    Q_EMIT m_item.clicked(StatusItem::Click::primary);
    EXPECT_EQ(m_item.menusShown, 2);
    // Still 1 from the first click: a primary click with Control held opens the menu instead of
    // the window, not both.
    EXPECT_EQ(m_mainWindowOpenings, 1);
}

TEST_F(StatusBarControllerTest, MenuHasSixItemsAndTheGalleryOnlyWithTheRevealKeyHeld)
{
    StatusBarController controller(m_item, m_actions);
    QMenu *menu = controller.showMenu();
    EXPECT_EQ(titles(*menu), (QStringList{"menu.dashboard", "menu.whisper_mode", "---", "menu.onboarding_guide", "---",
                                          "menu.quit"}));
    // The key counts at the moment the menu opens, so the menu is asked for again after the
    // change.
    m_item.revealKeyHeld = true;
    menu = controller.showMenu();
    EXPECT_EQ(titles(*menu).at(2), "menu.theme_gallery");
    // Index 2 held the first separator before; the gallery entry now sits ahead of it, after the
    // dashboard and whisper entries.
    menu->actions().at(2)->trigger();
    EXPECT_EQ(m_galleryOpenings, 1);
    menu->actions().last()->trigger();
    EXPECT_EQ(m_quits, 1);
    EXPECT_EQ(menu->actions().last()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
}

TEST_F(StatusBarControllerTest, WhisperItemShowsTheSettingAndFlipsIt)
{
    StatusBarController controller(m_item, m_actions);
    QAction *whisper = controller.showMenu()->actions().at(1);
    EXPECT_FALSE(whisper->isChecked());
    whisper->trigger();
    EXPECT_TRUE(m_whisper);
    // The menu is built anew at each opening, so the mark is current.
    EXPECT_TRUE(controller.showMenu()->actions().at(1)->isChecked());
    controller.showMenu()->actions().at(1)->trigger();
    EXPECT_FALSE(m_whisper);
}

TEST_F(StatusBarControllerTest, IconFollowsTheState)
{
    StatusBarController controller(m_item, m_actions);
    // Set by the constructor alone, before any updateIcon call.
    EXPECT_EQ(m_item.symbol, "mic.badge.plus");
    // The states run in the order of one dictation on the same controller, so each symbol has to
    // replace the one before it. Showing a result already looks like idle.
    const std::pair<AppState, const char *> cases[] = {
        {AppState::recording(), "mic.fill"},
        {AppState::transcribing(), "ellipsis.circle"},
        {AppState::inserting(), "text.cursor"},
        {AppState::showingResult("hello"), "mic.badge.plus"},
        {AppState::idle(), "mic.badge.plus"},
    };
    for (const auto &[state, symbol] : cases) {
        controller.updateIcon(state);
        EXPECT_EQ(m_item.symbol, symbol) << state.logDescription().toStdString();
    }
}

TEST(StatusIconPalette, TheGlyphStandsOutOnThePanel)
{
    const QColor dark = QColor::fromRgba(statusIconPalette::kDarkGlyph);
    const QColor light = QColor::fromRgba(statusIconPalette::kLightGlyph);
    // Each desktop palette is paired below with a panel of the opposite brightness, so a row
    // passes only if the panel's own colour outweighs the desktop's.
    QPalette lightDesktop;
    lightDesktop.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    QPalette darkDesktop;
    darkDesktop.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    struct Case {
        const char *name;
        TrayPanelColours panel;
        QPalette desktop;
        QColor glyph;
    };
    // A colour named by the tray comes first, then the panel's background, then the desktop's
    // window colour. The blue panel is the hard case: its strongest channel is 0x9C, or 156 of
    // 255, yet weighted for the eye (0.299, 0.587, 0.114) it comes to about 61, so it needs the
    // light glyph.
    const Case cases[] = {
        {"light panel", {std::nullopt, QColor(0xDC, 0xDA, 0xD5)}, darkDesktop, dark},
        {"dark panel", {std::nullopt, QColor(0x2B, 0x2B, 0x2B)}, lightDesktop, light},
        {"saturated blue panel", {std::nullopt, QColor(0x1A, 0x3D, 0x9C)}, lightDesktop, light},
        {"the tray names its colour", {QColor(0xFF, 0x00, 0x00), QColor(0x2B, 0x2B, 0x2B)}, lightDesktop, QColor(0xFF, 0x00, 0x00)},
        {"nothing known, light desktop", {}, lightDesktop, dark},
        {"nothing known, dark desktop", {}, darkDesktop, light},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statusIconPalette::glyphColour(c.panel, c.desktop), c.glyph) << c.name;
}

} // namespace
} // namespace talvenor
