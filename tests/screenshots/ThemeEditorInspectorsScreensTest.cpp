/*
 * Takes pictures of the editor's side column and of the font picker's popup while one real window
 * is driven through its states. The order matters: the global inspector supplies the font picker,
 * and selecting the waveform object then supplies the waveform section, each looked up in the
 * inspector body only once its state has settled. Every change is followed by settle() before the
 * grab, so that layouts have caught up.
 */
#include "ThemeEditorScreensFixture.h"
#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/inspectors/ThemeFontPicker.h"
#include "theme_editor/inspectors/ThemeInstalledFontList.h"
#include "theme_editor/inspectors/ThemeWaveformSection.h"

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::screenshot;
using testing::settle;

// The editor's inspector sections in the real window: the palette and the font, the font list
// open, and the waveform section with its colour's overlay off and on, light and dark.
class ThemeEditorInspectorsScreens : public testing::ThemeEditorScreens {
protected:
    // Prefix and what-part combine into names such as "theme-inspector-global-light"; true asks
    // for reduced motion.
    ThemeEditorInspectorsScreens()
        : ThemeEditorScreens(QStringLiteral("theme-inspector"), true)
    {
    }
};

TEST_P(ThemeEditorInspectorsScreens, PaletteFontListAndWaveform)
{
    ThemeEditorWindow window(editorDependencies());
    // Equal minimum and maximum pin the window to one size, so the pictures keep their dimensions
    // whatever the screen offers.
    window.setMinimumSize(1272, 760);
    window.setMaximumSize(1272, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ThemeEditorView &view = window.view();
    ThemeInstalledFontList &fonts = ThemeInstalledFontList::shared();
    view.setGlobalInspector(true);
    // The font list is shared by the whole process, so a later run may find it loaded already;
    // waiting for the signal then would only time out. Otherwise up to 30 seconds are allowed.
    if (!fonts.isLoaded()) {
        QSignalSpy loaded(&fonts, &ThemeInstalledFontList::loaded);
        ASSERT_TRUE(loaded.wait(30000));
    }
    settle();
    EXPECT_TRUE(view.sideColumn().grab().toImage().save(screenshot(named("global"))));

    auto *picker = view.inspectorBody().findChild<ThemeFontPicker *>();
    ASSERT_NE(picker, nullptr);
    picker->open();
    // The popup is a window of its own, so it is waited for and grabbed separately from the side
    // column.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker->popup()));
    settle();
    EXPECT_TRUE(picker->popup().grab().toImage().save(screenshot(named("font-list"))));
    picker->setQuery(QStringLiteral("sans"));
    settle();
    EXPECT_TRUE(picker->popup().grab().toImage().save(screenshot(named("font-list-search"))));
    picker->close();

    view.selectTreeObject(ThemeEditorObject::waveform);
    settle();
    auto *section = view.inspectorBody().findChild<ThemeWaveformSection *>();
    ASSERT_NE(section, nullptr);
    // Switched off explicitly, so the first picture doesn't depend on what the theme sets.
    section->colorEditor().setOverlayEnabled(false);
    settle();
    EXPECT_TRUE(view.sideColumn().grab().toImage().save(screenshot(named("waveform"))));
    section->colorEditor().setOverlayEnabled(true);
    settle();
    EXPECT_TRUE(view.sideColumn().grab().toImage().save(screenshot(named("waveform-overlay"))));
}

// Runs the test once per palette; the suffixes match the words named() puts into the file names.
INSTANTIATE_TEST_SUITE_P(Backdrops, ThemeEditorInspectorsScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("dark") : std::string("light"); });

} // namespace
} // namespace talvenor
