#include "ThemeEditorScreensFixture.h"
#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/gallery/ThemeGalleryPanel.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/workspace/ThemePreviewWorkspace.h"
#include "theme_editor/editor/ThemeEditorInfoSheet.h"
#include "theme_editor/editor/ThemeEditorOpenButton.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorDocumentFlows.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QAbstractButton>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::screenshot;
using testing::settle;

// The editor window on an untitled draft, its select hint and a section frame, the theme
// information sheet and the open menu, light and dark.
class ThemeEditorWindowScreens : public testing::ThemeEditorScreens {
protected:
    ThemeEditorWindowScreens()
        : ThemeEditorScreens(QStringLiteral("theme-editor"), false)
    {
        ThemeRecord ink = store.themes().constFirst();
        ink.definition.id = QStringLiteral("ink");
        ink.definition.name = QStringLiteral("Ink");
        store.installTheme(ink, false);
    }
};

TEST_P(ThemeEditorWindowScreens, TheWindowTheSheetAndTheMenu)
{
    ThemeEditorWindow window(editorDependencies());
    // The offscreen screen is narrower than the editor: the pictures show it at its own size.
    window.setMinimumSize(1272, 620);
    window.setMaximumSize(1272, 760);
    window.resize(1272, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ThemeEditorView &view = window.view();
    view.setObjectTreeExpanded(true);
    settle();
    QImage untitled = window.grab().toImage();
    ASSERT_FALSE(untitled.isNull());
    EXPECT_TRUE(untitled.save(screenshot(named("untitled"))));

    view.selectTreeObject(ThemeEditorObject::capsuleText);
    settle();
    EXPECT_TRUE(window.grab().toImage().save(screenshot(named("section"))));

    view.showThemeInfo();
    ThemeEditorInfoSheet *sheet = view.themeInfoSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(sheet->grab().toImage().save(screenshot(named("information"))));
    sheet->accept();

    QMenu &menu = window.openButton().menu();
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(menu.grab().toImage().save(screenshot(named("open-menu"))));
    menu.hide();
}

INSTANTIATE_TEST_SUITE_P(Backdrops, ThemeEditorWindowScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("dark") : std::string("light"); });

} // namespace
} // namespace talvenor

namespace talvenor {
namespace {

// A 120 × 40 picture of coloured stripes, so a moved or selected image is easy to see.
QByteArray stripedPng()
{
    QImage image(120, 40, QImage::Format_ARGB32);
    for (int x = 0; x < image.width(); ++x) {
        const QColor colour = QColor::fromHsv((x * 3) % 360, 160, 230);
        for (int y = 0; y < image.height(); ++y)
            image.setPixelColor(x, y, colour);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The preview column on the light and the dark backdrop, with a selected region's outline, with a
// selected image and its handles, and while comparing with the saved version.
TEST_P(ThemeEditorWindowScreens, ThePreviewColumn)
{
    ThemeEditorWindow window(editorDependencies());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The window takes the offscreen screen's narrow width when it shows; the pictures want the
    // editor's own width, so the limits are set again afterwards.
    window.setMinimumSize(1272, 620);
    window.setMaximumSize(1272, 1000);
    window.resize(1272, 1000);
    settle();
    ThemeEditorView &view = window.view();
    view.setPreviewCanvasBackground(GetParam() ? ThemePreviewCanvasBackground::dark : ThemePreviewCanvasBackground::light);
    QWidget &column = view.previewWorkspace();
    settle();
    EXPECT_TRUE(column.grab().toImage().save(screenshot(named("preview-column"))));

    view.selectTreeObject(ThemeEditorObject::capsuleText);
    settle();
    // The outline fades in over 0.12 s.
    QTest::qWait(250);
    EXPECT_TRUE(column.grab().toImage().save(screenshot(named("preview-selected-text"))));

    ThemeEditorDraft &draft = window.draft();
    draft.setAssets({{ThemeAssetRole::capsuleBackground, stripedPng()}});
    ThemeDefinition definition = draft.definition();
    definition.capsule.background.kind = ThemeLayerKind::image;
    definition.capsule.background.asset = ThemeAssetRole::capsuleBackground;
    definition.capsule.background.clipsToShape = false;
    draft.setDefinition(definition);
    settle();
    view.selectTreeObject(ThemeEditorObject::capsuleBackgroundImage);
    settle();
    QTest::qWait(250);
    EXPECT_TRUE(column.grab().toImage().save(screenshot(named("preview-selected-image"))));

    view.setComparing(true);
    settle();
    EXPECT_TRUE(column.grab().toImage().save(screenshot(named("preview-comparing"))));
    view.setComparing(false);
}

} // namespace
} // namespace talvenor

namespace talvenor {
namespace {

// The texts that stay in the old language after a switch, among the visible labels and buttons
// of `window`.
QStringList textsOf(const QWidget &window)
{
    QStringList texts;
    for (const QLabel *label : window.findChildren<QLabel *>()) {
        if (label->isVisibleTo(&window) && !label->text().isEmpty())
            texts << label->text();
    }
    for (const QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->isVisibleTo(&window) && !button->text().isEmpty())
            texts << button->text();
    }
    return texts;
}

// The gallery and the editor open in English follow a switch to Chinese at once, and back: their
// headers, commands, sections, state captions and the Default Theme's and a new theme's names,
// in pictures of both languages taken after each switch.
TEST_P(ThemeEditorWindowScreens, TheGalleryAndTheEditorFollowALiveLanguageSwitch)
{
    ThemeGalleryPanel gallery({.store = store,
                               .dialogs = dialogs,
                               .motion = motion,
                               .preferences = preferences,
                               .playback = {.clock = clock,
                                            .reader = *reader,
                                            .audioURLProvider = [] { return std::optional<QString>(); }}});
    gallery.present();
    ThemeEditorWindow editor(editorDependencies());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.setMinimumSize(1272, 620);
    editor.setMaximumSize(1272, 1000);
    editor.resize(1272, 900);
    editor.view().setObjectTreeExpanded(true);
    editor.view().selectTreeObject(ThemeEditorObject::capsule);
    settle();
    const QStringList englishGallery = textsOf(*gallery.window());
    const QStringList englishEditor = textsOf(editor);
    ASSERT_TRUE(englishGallery.contains(QStringLiteral("Default Theme")));
    ASSERT_TRUE(englishEditor.contains(QStringLiteral("Recording + Queue")));

    english.set(AppLanguage::zhHans);
    settle();
    EXPECT_TRUE(gallery.window()->grab().toImage().save(screenshot(named("gallery-zh-Hans"))));
    EXPECT_TRUE(editor.grab().toImage().save(screenshot(named("after-switch-zh-Hans"))));
    const QStringList chineseGallery = textsOf(*gallery.window());
    const QStringList chineseEditor = textsOf(editor);
    for (const QString &text : {QStringLiteral("我的主题"), QStringLiteral("新建主题"), QStringLiteral("默认主题")})
        EXPECT_TRUE(chineseGallery.contains(text)) << text.toStdString() << " | " << chineseGallery.join(u'|').toStdString();
    EXPECT_TRUE(chineseEditor.contains(QStringLiteral("录音 + 队列"))) << chineseEditor.join(u'|').toStdString();
    EXPECT_EQ(editor.windowTitle(), localizedString(QStringLiteral("theme.editor.title")));
    // Nothing of the English interface is left but the themes' own names and authors.
    QStringList themesOwn{QStringLiteral("Ada")};
    for (const ThemeRecord &record : store.themes())
        themesOwn << record.definition.name << record.definition.author;
    for (const QString &text : englishGallery + englishEditor) {
        if (themesOwn.contains(text) && text != QStringLiteral("Default Theme"))
            continue;
        EXPECT_FALSE(chineseGallery.contains(text) || chineseEditor.contains(text)) << text.toStdString();
    }
    // A new theme started in Chinese is named and described in Chinese; its id stays.
    editor.view().documentFlows().newTheme();
    EXPECT_EQ(editor.draft().definition().name, QStringLiteral("未命名主题"));
    EXPECT_EQ(editor.draft().definition().themeDescription, QStringLiteral("深色胶囊，浅色结果面板。"));
    EXPECT_EQ(editor.draft().definition().id, QStringLiteral("untitled-theme"));

    english.set(AppLanguage::en);
    settle();
    EXPECT_TRUE(gallery.window()->grab().toImage().save(screenshot(named("gallery-en"))));
    EXPECT_TRUE(editor.grab().toImage().save(screenshot(named("after-switch-en"))));
    EXPECT_TRUE(textsOf(*gallery.window()).contains(QStringLiteral("Default Theme")));
    EXPECT_TRUE(textsOf(editor).contains(QStringLiteral("Recording + Queue")));
}

} // namespace
} // namespace talvenor
