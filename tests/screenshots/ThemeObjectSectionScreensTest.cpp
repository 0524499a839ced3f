#include "ThemeEditorScreensFixture.h"
#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/DarkDesktopPalette.h"
#include "support/ManualClock.h"
#include "support/TestEnvironment.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/document/ThemeTokenMenuPresenter.h"
#include "theme_editor/editor/ThemeEditorInfoSheet.h"
#include "theme_editor/editor/ThemeEditorOpenButton.h"
#include "theme_editor/editor/ThemeEditorPreferenceKeys.h"
#include "theme_editor/editor/ThemeEditorView.h"
#include "theme_editor/editor/ThemeEditorWindow.h"
#include "theme_editor/inspectors/ThemeImageImporter.h"
#include "theme_editor/inspectors/ThemeImageLayerInspector.h"
#include "theme_editor/previews/ThemeStateMatrixPreview.h"
#include "overlay/AudioLevelProvider.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using testing::screenshot;
using testing::settle;

// Every object's section in the inspector, an image layer with and without its image and after
// the image was removed, light and dark.
class ThemeObjectSectionScreens : public testing::ThemeEditorScreens {
protected:
    ThemeObjectSectionScreens()
        : ThemeEditorScreens(QStringLiteral("theme-section"), true)
    {
    }

    // The capsule in each state as the editor's draft draws it now.
    void saveCapsules(ThemeEditorView &view, const QString &what)
    {
        AudioLevelProvider silent;
        ThemeStateMatrixPreview matrix(view.previewRecord(), silent, GetParam() ? QColor(0x1C, 0x1C, 0x1E) : QColor(0xEC, 0xEC, 0xEF));
        matrix.resize(matrix.minimumSizeHint().expandedTo(QSize(900, 200)));
        matrix.show();
        settle();
        EXPECT_TRUE(matrix.grab().toImage().save(screenshot(named(what))));
    }

    // The whole inspector column of the section, however tall.
    void saveSection(ThemeEditorView &view, const QString &what)
    {
        settle();
        QWidget &body = view.inspectorBody();
        body.resize(body.width(), std::max(body.height(), body.sizeHint().height()));
        settle();
        EXPECT_TRUE(body.grab().toImage().save(screenshot(named(what))));
    }
};

TEST_P(ThemeObjectSectionScreens, EverySection)
{
    ThemeEditorWindow window(editorDependencies());
    window.setMinimumSize(1272, 620);
    window.setMaximumSize(1272, 760);
    window.resize(1272, 760);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ThemeEditorView &view = window.view();
    ThemeDefinition bordered = view.draft().definition();
    bordered.capsule.borderEnabled = true;
    bordered.actions.borderEnabled = true;
    view.draft().setDefinition(bordered);

    using O = ThemeEditorObject;
    const std::pair<O, const char *> sections[] = {
        {O::capsule, "capsule"},           {O::result, "result-panel"},          {O::primaryButton, "button"},
        {O::capsuleText, "text"},          {O::queueIndicator, "indicator"},     {O::progress, "state-colour"},
        {O::capsuleBackgroundImage, "image-empty"},
    };
    for (const auto &[object, name] : sections) {
        view.selectTreeObject(object);
        saveSection(view, QString::fromLatin1(name));
    }

    // An image made on the spot, imported as a person would through the layer's button.
    QImage picture(1200, 400, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(40 + x / 8, 90 + y / 5, 200 - x / 10));
    const QString file = root.filePath(QStringLiteral("Aurora Panorama.png"));
    ASSERT_TRUE(picture.save(file));
    ThemeImageImporter &importer = view.imageImporter();
    QSignalSpy finished(&importer, &ThemeImageImporter::importFinished);
    importer.importFile(ThemeAssetRole::capsuleBackground, file);
    ASSERT_TRUE(finished.wait(20000));
    auto *thumbnail = view.inspectorBody().findChild<ThemeAssetThumbnail *>();
    ASSERT_NE(thumbnail, nullptr);
    if (thumbnail->image().isNull())
        QSignalSpy(thumbnail, &ThemeAssetThumbnail::imageDecoded).wait(5000);
    saveSection(view, QStringLiteral("image"));
    // Imported images start unclipped at their own size; drawn smaller and clipped they fit.
    ThemeDefinition fitted = view.draft().definition();
    fitted.capsule.background.scale = 0.2;
    fitted.capsule.background.clipsToShape = true;
    view.draft().setDefinition(fitted);
    saveCapsules(view, QStringLiteral("image-capsules"));

    // After removing the image the layer stays an image layer without one: with the colour under
    // the image off, the capsule shows no background until that switch is on.
    importer.removeImage(ThemeAssetRole::capsuleBackground);
    saveSection(view, QStringLiteral("image-removed"));
    saveCapsules(view, QStringLiteral("image-removed-capsules"));
}

INSTANTIATE_TEST_SUITE_P(Backdrops, ThemeObjectSectionScreens, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? std::string("dark") : std::string("light"); });

} // namespace
} // namespace talvenor
