/*
 * Exercises the geometry rules, object inspectors and image import of the theme editor against a
 * live draft and undo stack. The first tests call the geometry functions directly with bare
 * numbers. The later ones build a section's widgets in a shown window, type or click as a user
 * would, then compare the draft, the widgets and the number of undo steps. Image tests also go
 * through a worker that answers by signal, so they must wait for it before looking at the draft.
 * Several tests prepare the draft with edit() and then clear the stack, so that the later counts
 * cover only the steps under test.
 */
#include "../providers/LocalizationFixture.h"
#include "ThemeEditorDocumentFixture.h"

#include "platform/MotionPreferences.h"
#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemePackage.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/controls/EditorNumericField.h"
#include "theme_editor/controls/EditorSelect.h"
#include "theme_editor/controls/HalfPointNumericControl.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/inspectors/ThemeImageImporter.h"
#include "theme_editor/inspectors/ThemeImageLayerInspector.h"
#include "theme_editor/inspectors/ThemeInspectorGeometry.h"
#include "theme_editor/inspectors/ThemeObjectInspectors.h"
#include "theme_editor/inspectors/ThemeOverlayMemory.h"
#include "ui/AppFocusRegistry.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace talvenor {
namespace {

using O = ThemeEditorObject;
namespace geometry = themeInspectorGeometry;

// ---- Geometry rules

struct GeometryCase {
    // Doubles as the suffix of the generated test name, so it must be unique in the table and made
    // of letters and digits.
    const char *name;
    // Runs on the starting definition before the size change, to give the case the insets, radius
    // or panel values it needs.
    std::function<void(ThemeDefinition &)> before;
    // An empty optional means that the case does not ask for a change of this dimension.
    std::optional<double> width;
    std::optional<double> height;
    std::function<void(const ThemeDefinition &)> check;
};

// Builds a small starting point that already fits together: no insets, a radius of 10 and bars of
// 16 inside the given size. A case then differs from it only by what its own setup changes. For
// 160 by 48 the radius stays below half the height, 24, and the bars below the full height.
ThemeDefinition capsuleOf(double width, double height)
{
    ThemeDefinition definition = testing::defaultThemeDefinition();
    definition.capsuleSize = {width, height};
    definition.capsule.contentInsets = {};
    definition.capsule.cornerRadius = 10;
    definition.waveform.maximumBarHeight = 16;
    return definition;
}

// Each case is one row: set up a definition, apply a size, check the returned definition.
class CapsuleGeometryTest : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(CapsuleGeometryTest, KeepsTheCapsuleConsistent)
{
    const GeometryCase &change = GetParam();
    ThemeDefinition definition = capsuleOf(160, 48);
    change.before(definition);
    change.check(geometry::applyCapsuleGeometry(definition, change.width, change.height));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, CapsuleGeometryTest,
    ::testing::Values(
        GeometryCase{"widthSnapsToHalfPoints", [](ThemeDefinition &) {}, 100.3, std::nullopt,
                     [](const ThemeDefinition &d) { EXPECT_DOUBLE_EQ(d.capsuleSize.width, 100.5); }},
        GeometryCase{"widthIsCappedAt240", [](ThemeDefinition &) {}, 500, std::nullopt,
                     [](const ThemeDefinition &d) { EXPECT_DOUBLE_EQ(d.capsuleSize.width, 240); }},
        GeometryCase{"heightIsRaisedTo28", [](ThemeDefinition &) {}, std::nullopt, 10,
                     [](const ThemeDefinition &d) { EXPECT_DOUBLE_EQ(d.capsuleSize.height, 28); }},
        GeometryCase{"aSizeThatIsNotANumberIsTheLowerLimit", [](ThemeDefinition &) {}, std::nan(""), std::nan(""),
                     [](const ThemeDefinition &d) {
                         // Not-a-number must land on a real limit, since it compares false with
                         // everything and would otherwise spread into the insets and radius. Width
                         // falls to 80 and height to 28.
                         EXPECT_EQ(d.capsuleSize, (ThemeCapsuleSizeTokens{80, 28}));
                     }},
        GeometryCase{"horizontalInsetsShrinkInProportion",
                     [](ThemeDefinition &d) {
                         // The insets add up to 100, which fits a width of 240 but not one of 80,
                         // where only 44 points are available to both sides together.
                         d.capsuleSize.width = 240;
                         d.capsule.contentInsets.leading = 60;
                         d.capsule.contentInsets.trailing = 40;
                     },
                     80, std::nullopt,
                     [](const ThemeDefinition &d) {
                         // Both sides are scaled by 44 / 100: 60 becomes 26.4 and is stored as
                         // 26.5 on the half-point grid.
                         EXPECT_DOUBLE_EQ(d.capsule.contentInsets.leading, 26.5);
                         // 40 becomes 17.6 and is stored as 17.5. With 26.5 on the other side the
                         // sum is exactly 44, so rounding has not pushed the pair past the room.
                         EXPECT_DOUBLE_EQ(d.capsule.contentInsets.trailing, 17.5);
                     }},
        GeometryCase{"emptyInsetsStayEmpty", [](ThemeDefinition &) {}, 80, 28,
                     [](const ThemeDefinition &d) { EXPECT_EQ(d.capsule.contentInsets, ThemeInsets{}); }},
        GeometryCase{"radiusAndBarHeightFollowTheHeight",
                     [](ThemeDefinition &d) {
                         // Starts at a height where a radius of 30 is still below half the height,
                         // 36, so that shrinking to 40 is what forces the change.
                         d.capsuleSize.height = 72;
                         d.capsule.cornerRadius = 30;
                         d.capsule.contentInsets.top = 10;
                         d.capsule.contentInsets.bottom = 10;
                         d.waveform.maximumBarHeight = 28;
                     },
                     std::nullopt, 40,
                     [](const ThemeDefinition &d) {
                         // The radius is held to half the height: 40 / 2 = 20, down from 30.
                         EXPECT_DOUBLE_EQ(d.capsule.cornerRadius, 20);
                         // Bars get what the vertical insets leave: 40 − 10 − 10 = 20, down from
                         // 28.
                         EXPECT_DOUBLE_EQ(d.waveform.maximumBarHeight, 20);
                         // The vertical insets add up to 20 and the room at this height is 40 − 12
                         // = 28, so they need no shrinking.
                         EXPECT_DOUBLE_EQ(d.capsule.contentInsets.top, 10);
                     }},
        GeometryCase{"theResultPanelIsNeverTouched",
                     [](ThemeDefinition &d) {
                         // These values would not fit a capsule of 80 by 28. The trailing 170 is
                         // even above the 160 that the bounds test below expects for a panel with
                         // empty insets, so any clamping of the panel would show.
                         d.resultPanel.contentInsets = {150, 150, 50, 170};
                         d.resultPanel.cornerRadius = 64;
                     },
                     80, 28,
                     [](const ThemeDefinition &d) {
                         EXPECT_EQ(d.resultPanel.contentInsets, (ThemeInsets{150, 150, 50, 170}));
                         EXPECT_DOUBLE_EQ(d.resultPanel.cornerRadius, 64);
                     }}),
    [](const auto &info) { return std::string(info.param.name); });

// The upper bound of one inset is the room of its axis less the inset on the opposite side, so
// raising one side lowers what the other may take.
TEST(InspectorGeometryTest, InsetBoundsShareTheRoomAndRadiusLimitsDifferBySurface)
{
    ThemeDefinition definition = capsuleOf(160, 48);
    // The order is top, leading, bottom, trailing. The horizontal room is 160 − 36 = 124, which
    // gives leading 124 − 20 = 104 and trailing 124 − 30 = 94.
    definition.capsule.contentInsets = {0, 30, 36, 20};
    const ThemeInsets bounds =
        geometry::insetUpperBounds(definition.capsule.contentInsets, geometry::insetRoom(definition, true));
    // The bottom fills the vertical room (48 − 12): nothing is left for the top.
    EXPECT_EQ(bounds, (ThemeInsets{.top = 0, .leading = 104, .bottom = 36, .trailing = 94}));
    // The panel's bounds do not come from the capsule size: with no insets set, each side may go
    // up to 160 although the capsule here is only 48 high.
    EXPECT_EQ(geometry::insetUpperBounds({}, geometry::insetRoom(definition, false)),
              (ThemeInsets{160, 160, 160, 160}));
    // An odd number of half points gives a limit that is itself off the half-point grid: 36.5 / 2
    // = 18.25. The limit is returned exactly, and bringing a typed radius onto the grid is left to
    // a later step. The panel keeps its fixed 64.
    definition.capsuleSize.height = 36.5;
    EXPECT_DOUBLE_EQ(geometry::cornerRadiusLimit(definition, true), 18.25);
    EXPECT_DOUBLE_EQ(geometry::cornerRadiusLimit(definition, false), 64);
}

// The upper bound is 2048 divided by the longer side, held between 0.1 and 4. A scaled image
// therefore stays within 2048 points a side, except where the lower limit of 0.1 wins.
TEST(InspectorGeometryTest, ImageScaleBoundsAndClamp)
{
    // With no known size there is nothing to divide by, so the widest bound applies.
    EXPECT_DOUBLE_EQ(geometry::imageScaleUpperBound(std::nullopt), 4);
    EXPECT_DOUBLE_EQ(geometry::imageScaleUpperBound(QSizeF(2048, 512)), 1);
    // The longer side decides, here the height: 2048 / 512 = 4, whereas the width of 100 alone
    // would give 20.48.
    EXPECT_DOUBLE_EQ(geometry::imageScaleUpperBound(QSizeF(100, 512)), 4);
    EXPECT_NEAR(geometry::imageScaleUpperBound(QSizeF(600, 600)), 3.4133, 1e-4);
    // 2048 / 40000 is about 0.05 and is raised to 0.1, so the bound does not drop below the
    // smallest scale that can be stored.
    EXPECT_DOUBLE_EQ(geometry::imageScaleUpperBound(QSizeF(40000, 10)), 0.1);
    // A known but empty size gets the smallest bound, unlike an unknown size, which gets the
    // widest.
    EXPECT_DOUBLE_EQ(geometry::imageScaleUpperBound(QSizeF(0, 0)), 0.1);
    // Scales sit on a grid of hundredths, so 0.123 becomes 0.12. This is finer than the half-point
    // grid used for lengths.
    EXPECT_DOUBLE_EQ(geometry::clampedImageScale(0.123, 4), 0.12);
    EXPECT_DOUBLE_EQ(geometry::clampedImageScale(0.05, 4), 0.1);
    EXPECT_DOUBLE_EQ(geometry::clampedImageScale(10, 4), 4);
    // Not-a-number becomes the natural scale of 1 rather than a limit, unlike the capsule sizes.
    EXPECT_DOUBLE_EQ(geometry::clampedImageScale(std::nan(""), 4), 1);
    // When the upper bound lies below the lower limit, the lower limit of 0.1 wins.
    EXPECT_DOUBLE_EQ(geometry::clampedImageScale(1, 0.01), 0.1);
}

// ---- Sections on a draft

// The image dialog answers with whatever file the test put there.
class ImageDialogs final : public ThemeDialogs {
public:
    // Left empty, it acts like a file dialog that was cancelled, so a test must set it before
    // clicking the choose button.
    std::optional<QString> chosenImage;

    // Any alert fails the test. The image tests expect import errors in the importer's feedback
    // and in the section's own label instead of a message box.
    void showError(const QString &) override { ADD_FAILURE() << "no alert expected"; }
    bool confirm(const QString &, const QString &, const QString &, const QString &) override { return false; }
    std::optional<QString> chooseThemePackage() override { return std::nullopt; }
    std::optional<QString> chooseExportLocation(const QString &) override { return std::nullopt; }
    std::optional<QString> chooseImage() override { return chosenImage; }
    std::optional<int> ask(const QString &, const QString &, const QStringList &) override { return std::nullopt; }
};

// Encodes into memory through a buffer that writes straight into the returned bytes. The format is
// passed by name, so one picture can serve as PNG or JPEG input.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Gives neighbouring pixels different colours so that the picture is not one flat area. Channel
// values wrap at 256: at x = 37 the red is 259, stored as 3. The format has no alpha channel, so
// the same picture can be encoded as JPEG too.
QImage patterned(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7) & 0xff, (y * 5) & 0xff, ((x + y) * 3) & 0xff));
    return image;
}

// The CRC-32 that PNG puts after each chunk, computed bit by bit from the lowest bit up. It starts
// with all bits set and is inverted at the end, and both steps are needed to match what a PNG
// reader computes.
quint32 crc32Of(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // Subtracting the lowest bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG signature and header claiming a size, and nothing after it.
QByteArray pngHeaderClaiming(quint32 width, quint32 height)
{
    QByteArray chunk("IHDR");
    // The header data of a PNG is 13 bytes: width, height, bit depth, colour type, then
    // compression, filter and interlace methods. The last three stay at zero, which is the
    // non-interlaced standard form.
    QByteArray fields(13, '\0');
    // PNG stores its integers with the highest byte first, whatever the byte order of the machine.
    qToBigEndian(width, fields.data());
    qToBigEndian(height, fields.data() + 4);
    fields[8] = 8; // bit depth
    fields[9] = 6; // RGBA
    chunk += fields;
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray length(4, '\0');
    qToBigEndian(quint32(13), length.data());
    QByteArray crc(4, '\0');
    // The checksum covers the chunk's type and data but not its length, so it is computed before
    // the length is put in front. A wrong value would let a reader refuse the file for its
    // checksum instead of for the claimed size.
    qToBigEndian(crc32Of(chunk), crc.data());
    // The result is 33 bytes long: 8 of signature, 4 of length, 17 of type and fields, and 4 of
    // checksum.
    return png + length + chunk + crc;
}

// Joins the draft, its undo stack and edit() from the draft fixture with a real window, since the
// fields commit when they lose focus and focus needs an active window. The draft base is
// constructed before the members here, which is why they can refer to it in their initializers.
class ObjectInspectorsTest : public ::testing::Test, public testing::DraftFixture {
protected:
    // The extra line edit goes in first so that type() has somewhere to move the focus. The
    // constructor waits until the window is active, because without that the focus changes in the
    // tests would not reach the fields.
    ObjectInspectorsTest()
    {
        window.setLayout(new QVBoxLayout);
        other = new QLineEdit(&window);
        window.layout()->addWidget(other);
        window.resize(360, 700);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Gathers what a section needs from the fixture. The two callbacks only record, so a test can
    // read which object a button selected and how often the shared font was asked for.
    ThemeObjectSectionContext context()
    {
        return {.inspector = {.draft = *draft, .overlayMemory = overlays, .motion = motion, .focusRegistry = focusRegistry},
                .images = importer,
                .selectObject = [this](ThemeEditorObject object) { selected.append(object); },
                .showSharedFont = [this] { ++sharedFontShown; }};
    }

    // Puts the section into the window's layout, which makes the window its owner: it lives until
    // the fixture ends, and several sections can be open at once. A widget added to the layout of
    // a visible window is shown from the event loop, so events must run before anything is clicked
    // or typed.
    QWidget *build(ThemeEditorObject object)
    {
        QWidget *content = themeObjectInspectors::sectionContent(object, context());
        EXPECT_NE(content, nullptr);
        window.layout()->addWidget(content);
        QCoreApplication::processEvents();
        return content;
    }

    // A missing name is recorded as a failure and null is returned. type() and click() check for
    // that before they touch the widget.
    template<typename T = EditorNumericField>
    T *find(QWidget *content, const QString &name)
    {
        T *found = content->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    // Some fields sit inside a wrapper control, and then it is the wrapper that carries the object
    // name. Both wrapper types are tried first, and the name is looked up as a plain field only if
    // neither matches.
    EditorNumericField *numeric(QWidget *content, const QString &name)
    {
        if (auto *control = content->findChild<HalfPointNumericControl *>(name))
            return &control->field();
        if (auto *control = content->findChild<ThemeImageScaleControl *>(name))
            return &control->field();
        return find(content, name);
    }

    // Types into the field and leaves it, as a person does.
    void type(EditorNumericField *field, const QString &text)
    {
        ASSERT_NE(field, nullptr);
        // Selecting everything makes the typed text replace the old value instead of being
        // inserted into it. Moving the focus away afterwards is what commits the value, and the
        // events must run before the draft is read.
        field->lineEdit().setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        field->lineEdit().selectAll();
        QTest::keyClicks(&field->lineEdit(), text);
        other->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
    }

    void click(QWidget *button)
    {
        // Ends only this helper, not the calling test, since a fatal assertion returns from the
        // function it stands in.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(button->width() / 2, button->height() / 2));
        QCoreApplication::processEvents();
    }

    // The file is closed, and so flushed, when the function returns, which means an import started
    // afterwards sees all its bytes.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Imports the file for the role and waits for the worker's answer.
    bool import(ThemeAssetRole role, const QString &path)
    {
        // The spy must exist before the import starts, or an early answer would be missed. True
        // means only that an answer came: a refused file finishes as well, so callers check the
        // draft or the feedback for the outcome.
        QSignalSpy finished(&importer, &ThemeImageImporter::importFinished);
        importer.importFile(role, path);
        return finished.wait(20000);
    }

    ThemeEditorSnapshot::Assets assets(ThemeAssetRole role, const QByteArray &png) { return {{role, png}}; }

    // The tests compare visible sentences and undo titles, so the language is fixed before any
    // section is built.
    testing::ScopedLanguage language{AppLanguage::en};
    ThemeOverlayMemory overlays;
    FixedMotionPreferences motion{true};
    ImageDialogs dialogs;
    int statusClears = 0;
    // Uses the dialogs and the counter above, so both must stay declared before it.
    ThemeImageImporter importer{{.draft = *draft, .dialogs = dialogs, .clearStatus = [this] { ++statusClears; }}};
    QList<ThemeEditorObject> selected;
    int sharedFontShown = 0;
    QTemporaryDir folder;
    AppFocusRegistry focusRegistry;
    // Declared after the importer, the overlay memory and the focus registry, so it is destroyed
    // before them. The sections it owns thus go away while the objects they were built with still
    // exist.
    QWidget window;
    // Owned by the window, as its child.
    QLineEdit *other;
};

TEST_F(ObjectInspectorsTest, ASizeChangeIsOneUndoStepThatRestoresTheWholeCapsule)
{
    // The order of the insets is top, leading, bottom, trailing. At 240 by 72 these values all
    // fit, so each later change comes from the typed size.
    edit([](ThemeDefinition &d) {
        d.capsuleSize = {240, 72};
        d.capsule.contentInsets = {10, 60, 10, 40};
        d.capsule.cornerRadius = 30;
        d.waveform.maximumBarHeight = 28;
    });
    const ThemeDefinition before = draft->definition();
    stack.clear();
    QWidget *capsule = build(O::capsule);

    type(numeric(capsule, QStringLiteral("capsule-width")), QStringLiteral("80"));
    EXPECT_DOUBLE_EQ(draft->definition().capsule.contentInsets.leading, 26.5);
    // The range follows the new size at once: at a width of 80 the room is 44, and the trailing
    // inset holds 17.5 of it.
    EXPECT_DOUBLE_EQ(numeric(capsule, QStringLiteral("inset-leading"))->range().upper, 44 - 17.5);
    type(numeric(capsule, QStringLiteral("capsule-height")), QStringLiteral("40"));
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 20);
    EXPECT_DOUBLE_EQ(draft->definition().waveform.maximumBarHeight, 20);
    EXPECT_DOUBLE_EQ(numeric(capsule, QStringLiteral("corner-radius"))->range().upper, 20);
    // Each typed size is one step, although each also moved insets, radius or bar height.
    EXPECT_EQ(stack.count(), 2);

    // Takes back only the height. The fields are read as well as the draft, because they must
    // follow an undo they did not cause.
    draft->undo();
    EXPECT_EQ(numeric(capsule, QStringLiteral("corner-radius"))->lineEdit().text(), QStringLiteral("30"));
    EXPECT_EQ(numeric(capsule, QStringLiteral("capsule-height"))->lineEdit().text(), QStringLiteral("72"));
    draft->undo();
    EXPECT_EQ(draft->definition(), before);
    EXPECT_EQ(numeric(capsule, QStringLiteral("inset-leading"))->lineEdit().text(), QStringLiteral("60"));
}

TEST_F(ObjectInspectorsTest, ASizeCommittedAfterItsInputSessionEndedIsStillOneStep)
{
    // A height of 30 leaves a vertical room of 18, too little for 20 + 20, so the insets, the
    // radius and the bars all have to move together.
    edit([](ThemeDefinition &d) {
        d.capsuleSize = {240, 72};
        d.capsule.contentInsets = {20, 60, 20, 40};
        d.capsule.cornerRadius = 30;
        d.waveform.maximumBarHeight = 28;
    });
    const ThemeDefinition before = draft->definition();
    stack.clear();
    QWidget *capsule = build(O::capsule);
    EditorNumericField *height = numeric(capsule, QStringLiteral("capsule-height"));
    // Done by hand instead of with type(), because the coalescing has to end between the last key
    // and the loss of focus.
    height->lineEdit().setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    height->lineEdit().selectAll();
    QTest::keyClicks(&height->lineEdit(), QStringLiteral("30"));
    // Something else ends the field's session before its commit on leaving arrives.
    draft->endCoalescing();
    other->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // Height, bottom, top, radius and bar height changed in one step.
    EXPECT_EQ(draft->definition().capsule.contentInsets, (ThemeInsets{9, 60, 9, 40}));
    // Half of 30 is 15. The bars get 30 − 9 − 9 = 12.
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 15);
    EXPECT_DOUBLE_EQ(draft->definition().waveform.maximumBarHeight, 12);
    EXPECT_EQ(stack.count(), 1);
    draft->undo();
    EXPECT_EQ(draft->definition(), before);
}

TEST_F(ObjectInspectorsTest, InsetsAreBoundByTheirOppositeAndOnlyCapsuleInsetsTouchTheWaveform)
{
    edit([](ThemeDefinition &d) {
        d.capsuleSize = {160, 48};
        d.capsule.contentInsets = {4, 10, 4, 10};
        d.waveform.maximumBarHeight = 28;
    });
    stack.clear();
    QWidget *capsule = build(O::capsule);
    type(numeric(capsule, QStringLiteral("inset-top")), QStringLiteral("16"));
    EXPECT_DOUBLE_EQ(draft->definition().capsule.contentInsets.top, 16);
    // The new top leaves exactly the 28 points the bars already use, so they keep their height.
    EXPECT_DOUBLE_EQ(draft->definition().waveform.maximumBarHeight, 48 - 16 - 4);
    EXPECT_EQ(stack.count(), 1);
    // Typing past the room left by the top stores the largest bottom that fits.
    type(numeric(capsule, QStringLiteral("inset-bottom")), QStringLiteral("40"));
    // The vertical room is 48 − 12 = 36 and the top holds 16, which leaves 20 of the 40 that were
    // typed.
    EXPECT_DOUBLE_EQ(draft->definition().capsule.contentInsets.bottom, 20);
    EXPECT_DOUBLE_EQ(numeric(capsule, QStringLiteral("inset-top"))->range().upper, 16);

    // Read after the capsule edits, so the comparison at the end isolates the effect of the panel
    // edits.
    const double barHeight = draft->definition().waveform.maximumBarHeight;
    QWidget *result = build(O::result);
    type(numeric(result, QStringLiteral("inset-top")), QStringLiteral("150"));
    type(numeric(result, QStringLiteral("corner-radius")), QStringLiteral("80"));
    EXPECT_DOUBLE_EQ(draft->definition().resultPanel.contentInsets.top, 150);
    EXPECT_DOUBLE_EQ(draft->definition().resultPanel.cornerRadius, 64);
    EXPECT_DOUBLE_EQ(draft->definition().waveform.maximumBarHeight, barHeight);
    EXPECT_EQ(result->findChild<EditorNumericField *>(QStringLiteral("capsule-width")), nullptr);
}

TEST_F(ObjectInspectorsTest, ARadiusTypedPastAnOffGridBoundIsStoredOnTheGridAndTheThemeStillExports)
{
    edit([](ThemeDefinition &d) { d.author = QStringLiteral("Ada"); });
    QWidget *capsule = build(O::capsule);
    // Half of 36.5 is 18.25, which is not on the half-point grid.
    type(numeric(capsule, QStringLiteral("capsule-height")), QStringLiteral("36.5"));
    type(numeric(capsule, QStringLiteral("corner-radius")), QStringLiteral("30"));
    // The typed 30 is cut to the limit of 18.25 and then has to go down to 18. Rounding to the
    // nearest half point could give 18.5, which is above the limit. The write and the read back
    // then confirm that the stored value survives a package.
    EXPECT_DOUBLE_EQ(draft->definition().capsule.cornerRadius, 18);
    EXPECT_NO_THROW(themeDefinitionValidator::validate(draft->definition(), {}));
    const QString package = folder.filePath(QStringLiteral("out.tlvtheme"));
    EXPECT_NO_THROW(themePackage::write(draft->definition(), draft->assets(), draft->fontAsset(), package));
    EXPECT_DOUBLE_EQ(themePackage::read(package).definition.capsule.cornerRadius, 18);
}

// One row types a text into one named field of one object's section, then reads the stored number
// back through a function, since each field lives elsewhere in the definition.
struct TypedCase {
    const char *name;
    ThemeEditorObject object;
    const char *field;
    const char *typed;
    std::function<double(const ThemeDefinition &)> stored;
    double expected;
};

class TypedValuesTest : public ObjectInspectorsTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValuesTest, StoresTheClampedValueOnTheHalfPointGrid)
{
    const TypedCase &typed = GetParam();
    // The border width rows are hidden while the border is off, and a hidden field cannot take the
    // focus or the keys, so both borders are switched on first.
    edit([](ThemeDefinition &d) {
        d.capsule.borderEnabled = true;
        d.actions.borderEnabled = true;
    });
    QWidget *content = build(typed.object);
    type(numeric(content, QString::fromLatin1(typed.field)), QString::fromLatin1(typed.typed));
    EXPECT_DOUBLE_EQ(typed.stored(draft->definition()), typed.expected);
}

const auto capsuleBorder = [](const ThemeDefinition &d) { return d.capsule.borderWidth; };
// One width serves both the primary and the secondary button, so the rows below can type it
// through either section.
const auto buttonBorder = [](const ThemeDefinition &d) { return d.actions.borderWidth; };
const auto capsuleText = [](const ThemeDefinition &d) { return d.typography.capsuleText.pointSize; };

// Values are rounded to the nearest half point and a tie goes up: 9.25 is 18.5 halves, becomes 19
// and is stored as 9.5. 1.26 is 2.52 halves, becomes 3 and is stored as 1.5. Values outside a
// range stop at its ends, 0.5 to 8 for borders and 8 to 24 for this text.
INSTANTIATE_TEST_SUITE_P(
    Fields, TypedValuesTest,
    ::testing::Values(TypedCase{"borderAboveTheRange", O::capsule, "surface-border-width", "9", capsuleBorder, 8},
                      TypedCase{"borderBelowTheRange", O::capsule, "surface-border-width", "0.3", capsuleBorder, 0.5},
                      TypedCase{"borderOffTheGrid", O::capsule, "surface-border-width", "1.26", capsuleBorder, 1.5},
                      TypedCase{"capsuleTextAboveTheRange", O::capsuleText, "font-size", "30", capsuleText, 24},
                      TypedCase{"capsuleTextBelowTheRange", O::capsuleText, "font-size", "7", capsuleText, 8},
                      TypedCase{"capsuleTextOffTheGrid", O::capsuleText, "font-size", "9.3", capsuleText, 9.5},
                      TypedCase{"capsuleTextHalfway", O::capsuleText, "font-size", "9.25", capsuleText, 9.5},
                      TypedCase{"buttonBorderZero", O::primaryButton, "button-border-width", "0", buttonBorder, 0.5},
                      TypedCase{"buttonBorderAboveTheRange", O::secondaryButton, "button-border-width", "10", buttonBorder, 8}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ObjectInspectorsTest, TheBorderSwitchHidesAndRevealsItsRowsWithTheirStoredValues)
{
    edit([](ThemeDefinition &d) {
        d.capsule.borderEnabled = false;
        d.capsule.borderWidth = 2.5;
    });
    stack.clear();
    QWidget *capsule = build(O::capsule);
    // The same pointer is used before and after the switch, so the row has to be hidden and shown
    // again, not destroyed and rebuilt.
    EditorNumericField *width = numeric(capsule, QStringLiteral("surface-border-width"));
    EXPECT_FALSE(width->isVisibleTo(capsule));
    click(find<ThemeEditorSwitch>(capsule, QStringLiteral("surface-border-enabled")));
    EXPECT_TRUE(draft->definition().capsule.borderEnabled);
    // Visibility is asked relative to the section, so the answer does not depend on whether the
    // window itself is on screen.
    EXPECT_TRUE(width->isVisibleTo(capsule));
    EXPECT_EQ(width->lineEdit().text(), QStringLiteral("2.5"));
    EXPECT_EQ(stack.count(), 1);
    draft->undo();
    EXPECT_FALSE(width->isVisibleTo(capsule));
    EXPECT_FALSE(find<ThemeEditorSwitch>(capsule, QStringLiteral("surface-border-enabled"))->isChecked());
}

TEST_F(ObjectInspectorsTest, TheImageButtonsSelectTheSurfacesOwnLayers)
{
    for (const auto &[surface, background, foreground] :
         {std::tuple{O::capsule, O::capsuleBackgroundImage, O::capsuleForegroundImage},
          std::tuple{O::result, O::resultBackgroundImage, O::resultForegroundImage}}) {
        selected.clear();
        QWidget *content = build(surface);
        // The button's name is built from the table's text for the target object, so changing a
        // text there changes which button is found here.
        click(find<QAbstractButton>(content, QStringLiteral("select-") + kThemeEditorObjectTable.text(background)));
        click(find<QAbstractButton>(content, QStringLiteral("select-") + kThemeEditorObjectTable.text(foreground)));
        EXPECT_EQ(selected, (QList<ThemeEditorObject>{background, foreground}));
    }
}

TEST_F(ObjectInspectorsTest, SharedFieldsFollowEachOtherAcrossSections)
{
    // Starts from known values so that both actions are real changes: 13 becomes 15, and one click
    // on a border that is off turns it on.
    edit([](ThemeDefinition &d) {
        d.typography.capsuleText.pointSize = 13;
        d.actions.borderEnabled = false;
        d.actions.borderWidth = 1;
    });
    QWidget *capsuleText = build(O::capsuleText);
    QWidget *cancelText = build(O::cancelText);
    QWidget *primary = build(O::primaryButton);
    QWidget *secondary = build(O::secondaryButton);

    // Both texts show the same stored size, so typing in one section must refresh the other, which
    // is open at the same time.
    type(numeric(cancelText, QStringLiteral("font-size")), QStringLiteral("15"));
    EXPECT_EQ(numeric(capsuleText, QStringLiteral("font-size"))->lineEdit().text(), QStringLiteral("15"));

    click(find<QAbstractButton>(primary, QStringLiteral("button-border-enabled")));
    EXPECT_TRUE(numeric(secondary, QStringLiteral("button-border-width"))->isVisibleTo(secondary));
    EXPECT_TRUE(find<QAbstractButton>(secondary, QStringLiteral("button-border-enabled"))->isChecked());
    type(numeric(secondary, QStringLiteral("font-size")), QStringLiteral("12"));
    EXPECT_EQ(numeric(primary, QStringLiteral("font-size"))->lineEdit().text(), QStringLiteral("12"));
    EXPECT_DOUBLE_EQ(draft->definition().typography.resultAction.pointSize, 12);

    click(find<QAbstractButton>(primary, QStringLiteral("shared-font")));
    EXPECT_EQ(sharedFontShown, 1);
}

TEST_F(ObjectInspectorsTest, ColourGroupsEditTheirObjectsReferences)
{
    // Collects the names of all colour editors in a section in the order findChildren returns
    // them. Comparing whole lists also catches an extra editor or a changed order.
    const auto groups = [](QWidget *content) {
        QStringList names;
        for (const auto *editor : content->findChildren<ThemeColorReferenceEditor *>())
            names.append(editor->objectName());
        return names;
    };
    EXPECT_EQ(groups(build(O::queueIndicator)),
              (QStringList{QStringLiteral("colour-capsule.content"), QStringLiteral("colour-capsule.background.color")}));
    EXPECT_EQ(groups(build(O::capsuleIndicator)), QStringList{QStringLiteral("colour-capsule.content")});
    EXPECT_EQ(groups(build(O::resultIndicator)), QStringList{QStringLiteral("colour-resultPanel.content")});
    EXPECT_EQ(groups(build(O::cancelText)), QStringList{QStringLiteral("colour-feedback.dangerContent")});
    EXPECT_EQ(groups(build(O::warning)), QStringList{QStringLiteral("colour-feedback.warningIndicator")});

    // The buttons keep their own colours while sharing the border switch.
    edit([](ThemeDefinition &d) {
        // Different roles for the two buttons make it visible if an edit of one reached the other.
        d.actions.primary.content.role = ThemeColorRole::white;
        d.actions.secondary.content.role = ThemeColorRole::black;
    });
    QWidget *primary = build(O::primaryButton);
    auto *primaryContent = find<ThemeColorReferenceEditor>(primary, QStringLiteral("colour-actions.primary.content"));
    primaryContent->setOverlayEnabled(true);
    EXPECT_TRUE(draft->definition().actions.primary.content.overlay.has_value());
    EXPECT_FALSE(draft->definition().actions.secondary.content.overlay.has_value());
    EXPECT_EQ(draft->definition().actions.secondary.content.role, ThemeColorRole::black);
    EXPECT_EQ(build(O::secondaryButton)->findChild<ThemeColorReferenceEditor *>(QStringLiteral("colour-actions.primary.content")),
              nullptr);
}

TEST_F(ObjectInspectorsTest, OnlyTheProgressObjectOffersTheProgressStyle)
{
    for (const O object : {O::success, O::warning, O::cancelBackground})
        EXPECT_EQ(build(object)->findChild<EditorSelect *>(QStringLiteral("progress-style")), nullptr);
    auto *picker = find<EditorSelect>(build(O::progress), QStringLiteral("progress-style"));
    EXPECT_EQ(picker->currentTitle(), QStringLiteral("Masked Fill"));
    // Changes the draft behind the picker's back, which must still show the new style.
    edit([](ThemeDefinition &d) { d.capsule.progressStyle = ThemeProgressStyle::hiddenProgress; });
    EXPECT_EQ(picker->currentTitle(), QStringLiteral("Hidden"));
    // Calls the section builder directly, because build() treats a missing section as a failure
    // and here null is the expected answer.
    EXPECT_EQ(themeObjectInspectors::sectionContent(O::waveform, context()), nullptr);
}

// ---- Image layers

TEST_F(ObjectInspectorsTest, AWideImageOnAFillLayerIsShrunkAndMakesTheLayerAnImageLayerInOneStep)
{
    // The layer is still a fill layer but carries placement values. They are set so that the test
    // can tell a reset from values that were at their defaults already.
    edit([](ThemeDefinition &d) {
        d.capsule.background.scale = 2;
        d.capsule.background.offset = {5, 5};
        d.capsule.background.clipsToShape = true;
    });
    const ThemeEditorSnapshot before = draft->snapshot();
    stack.clear();
    QWidget *layer = build(O::capsuleBackgroundImage);
    EXPECT_TRUE(find<QWidget>(layer, QStringLiteral("image-choose"))->isVisibleTo(layer));
    EXPECT_FALSE(find<QWidget>(layer, QStringLiteral("image-layer-rows"))->isVisibleTo(layer));

    dialogs.chosenImage = writeFile(QStringLiteral("wide.png"), encoded(patterned(4096, 1024), "PNG"));
    // Created before the click, since the click is what starts the import.
    QSignalSpy finished(&importer, &ThemeImageImporter::importFinished);
    click(find<QWidget>(layer, QStringLiteral("image-choose")));
    ASSERT_TRUE(finished.wait(20000));

    // The longer side is brought down to 2048, so 4096 by 1024 is halved in both directions and
    // keeps its shape.
    EXPECT_EQ(themeImageImport::pixelSize(draft->assets().at(ThemeAssetRole::capsuleBackground).bytes()), QSizeF(2048, 512));
    EXPECT_EQ(draft->assetNames().at(ThemeAssetRole::capsuleBackground), QStringLiteral("wide.png"));
    const ThemeBackgroundSource &background = draft->definition().capsule.background;
    EXPECT_EQ(background.kind, ThemeLayerKind::image);
    EXPECT_EQ(background.asset, ThemeAssetRole::capsuleBackground);
    // Becoming an image layer resets scale and offset, while the colour stays as it was.
    EXPECT_DOUBLE_EQ(background.scale, 1);
    EXPECT_EQ(background.offset, ThemeOffset{});
    EXPECT_EQ(background.color, before.definition.capsule.background.color);
    EXPECT_EQ(find<QLabel>(layer, QStringLiteral("image-size"))->text(), QStringLiteral("2048 × 512 px"));
    EXPECT_TRUE(find<QLabel>(layer, QStringLiteral("image-resized"))->isVisibleTo(layer));
    EXPECT_TRUE(find<QWidget>(layer, QStringLiteral("image-layer-rows"))->isVisibleTo(layer));
    // The field shows percent, the definition stores a factor: 1 is shown as 100.
    EXPECT_EQ(numeric(layer, QStringLiteral("image-scale"))->lineEdit().text(), QStringLiteral("100"));
    EXPECT_EQ(statusClears, 1);
    auto *thumbnail = layer->findChild<ThemeAssetThumbnail *>();
    // The thumbnail may already be decoded by now. Waiting regardless would then sit out the full
    // time for a signal that has passed.
    if (thumbnail->image().isNull())
        QSignalSpy(thumbnail, &ThemeAssetThumbnail::imageDecoded).wait(5000);
    // Fitted to a width of 44 with the 4 to 1 shape kept: 44 / 4 = 11.
    EXPECT_EQ(thumbnail->image().size(), QSize(44, 11));

    // Image, file name and layer settings changed in one step, so one undo must bring back the
    // whole snapshot.
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("Replace Image"));
    draft->undo();
    EXPECT_EQ(draft->snapshot(), before);
}

TEST_F(ObjectInspectorsTest, AnImageLayerKeepsItsSettingsAndOnlyItsScaleIsCappedByTheNewImage)
{
    // For an image of 100 by 100 the bound is 4, so the scale of 3.5 set below is valid until the
    // larger image arrives.
    draft->setAssets(assets(ThemeAssetRole::panelForeground, testing::pngOfSize(100, 100)));
    edit([](ThemeDefinition &d) {
        d.resultPanel.foregroundDecoration = {.kind = ThemeLayerKind::image, .fill = std::nullopt,
                                              .asset = ThemeAssetRole::panelForeground, .scale = 3.5,
                                              .offset = {12, -8}, .clipsToShape = true};
    });
    QWidget *layer = build(O::resultForegroundImage);
    const QString photo = writeFile(QStringLiteral("photo.jpg"), encoded(patterned(600, 600), "JPEG"));
    ASSERT_TRUE(import(ThemeAssetRole::panelForeground, photo));
    const ThemeLayerSource &decoration = draft->definition().resultPanel.foregroundDecoration;
    EXPECT_EQ(themeImageImport::pixelSize(draft->assets().at(ThemeAssetRole::panelForeground).bytes()), QSizeF(600, 600));
    // The bound for 600 pixels is about 3.4133 and scales sit on hundredths, so the result may lie
    // slightly below the bound but must not exceed it.
    EXPECT_NEAR(decoration.scale, 2048.0 / 600, 0.01);
    EXPECT_LE(decoration.scale, 2048.0 / 600);
    EXPECT_EQ(decoration.offset, (ThemeOffset{12, -8}));
    EXPECT_TRUE(decoration.clipsToShape);
    EXPECT_FALSE(find<QLabel>(layer, QStringLiteral("image-resized"))->isVisibleTo(layer));
    // The field works in percent, so its upper end is the same bound times 100, about 341.33.
    EXPECT_EQ(layer->findChild<ThemeImageScaleControl *>()->field().range().upper, 2048.0 / 600 * 100);

    // 1.2 is within the bound and on the grid, so importing the same photo again must leave it
    // alone.
    edit([](ThemeDefinition &d) { d.resultPanel.foregroundDecoration.scale = 1.2; });
    ASSERT_TRUE(import(ThemeAssetRole::panelForeground, photo));
    EXPECT_DOUBLE_EQ(draft->definition().resultPanel.foregroundDecoration.scale, 1.2);
}

TEST_F(ObjectInspectorsTest, ReplacingABackgroundImageKeepsClipOffsetAndColourSettings)
{
    draft->setAssets(assets(ThemeAssetRole::panelBackground, testing::pngOfSize(64, 64)));
    edit([](ThemeDefinition &d) {
        ThemeBackgroundSource &background = d.resultPanel.background;
        background.kind = ThemeLayerKind::image;
        background.asset = ThemeAssetRole::panelBackground;
        background.clipsToShape = true;
        background.offset = {-30, 4};
        background.usesColorUnderImage = true;
        background.scale = 0.5;
    });
    // A copy, not a reference, so the comparison after the import is against the old settings. The
    // bound for 300 by 200 is 4, which leaves the scale of 0.5 untouched.
    const ThemeBackgroundSource before = draft->definition().resultPanel.background;
    build(O::resultBackgroundImage);
    ASSERT_TRUE(import(ThemeAssetRole::panelBackground,
                       writeFile(QStringLiteral("other.png"), encoded(patterned(300, 200), "PNG"))));
    EXPECT_EQ(draft->definition().resultPanel.background, before);
    EXPECT_EQ(themeImageImport::pixelSize(draft->assets().at(ThemeAssetRole::panelBackground).bytes()), QSizeF(300, 200));
}

TEST_F(ObjectInspectorsTest, TheResizedNoteBelongsToTheImageItWasAbout)
{
    QWidget *layer = build(O::capsuleForegroundImage);
    auto *note = find<QLabel>(layer, QStringLiteral("image-resized"));
    ASSERT_TRUE(import(ThemeAssetRole::capsuleForeground,
                       writeFile(QStringLiteral("small.png"), encoded(patterned(300, 100), "PNG"))));
    EXPECT_FALSE(note->isVisibleTo(layer));
    ASSERT_TRUE(import(ThemeAssetRole::capsuleForeground,
                       writeFile(QStringLiteral("wide.png"), encoded(patterned(4096, 1024), "PNG"))));
    EXPECT_TRUE(note->isVisibleTo(layer));
    // The draft goes back to the small image, but the importer's feedback is not part of the undo
    // stack and still describes the wide one. The note must therefore depend on the image now in
    // the draft as well as on the feedback.
    draft->undo();
    EXPECT_EQ(draft->assetNames().at(ThemeAssetRole::capsuleForeground), QStringLiteral("small.png"));
    EXPECT_TRUE(importer.feedback().at(ThemeAssetRole::capsuleForeground).wasDownsampled);
    EXPECT_FALSE(note->isVisibleTo(layer));
}

TEST_F(ObjectInspectorsTest, AFailedImportKeepsTheImageAndShowsItsErrorUntilALaterSuccess)
{
    QWidget *layer = build(O::capsuleBackgroundImage);
    ASSERT_TRUE(import(ThemeAssetRole::capsuleBackground,
                       writeFile(QStringLiteral("first.png"), encoded(patterned(200, 100), "PNG"))));
    const ThemeEditorSnapshot imported = draft->snapshot();
    stack.clear();
    auto *error = find<QLabel>(layer, QStringLiteral("image-error"));
    EXPECT_FALSE(error->isVisibleTo(layer));

    // The name ends in .png but the bytes are no image, so the content decides. The import still
    // finishes, hence the ASSERT_TRUE.
    ASSERT_TRUE(import(ThemeAssetRole::capsuleBackground, writeFile(QStringLiteral("notes.png"), "not an image")));
    EXPECT_EQ(draft->snapshot(), imported);
    // A refused file must not leave an empty step for the user to undo.
    EXPECT_EQ(stack.count(), 0);
    EXPECT_TRUE(error->isVisibleTo(layer));
    EXPECT_EQ(error->text(),
              QStringLiteral("Theme asset must be one static PNG, JPEG, or WebP image within the supported safety limits."));
    EXPECT_TRUE(find<QWidget>(layer, QStringLiteral("image-layer-rows"))->isVisibleTo(layer));

    ASSERT_TRUE(import(ThemeAssetRole::capsuleBackground,
                       writeFile(QStringLiteral("second.png"), encoded(patterned(120, 100), "PNG"))));
    EXPECT_FALSE(error->isVisibleTo(layer));
    EXPECT_EQ(draft->assetNames().at(ThemeAssetRole::capsuleBackground), QStringLiteral("second.png"));
}

TEST_F(ObjectInspectorsTest, ScaleAndOffsetFieldsKeepToTheirRanges)
{
    draft->setAssets(assets(ThemeAssetRole::capsuleForeground, testing::pngOfSize(256, 128)));
    edit([](ThemeDefinition &d) {
        d.capsule.foregroundDecoration.kind = ThemeLayerKind::image;
        d.capsule.foregroundDecoration.asset = ThemeAssetRole::capsuleForeground;
    });
    QWidget *layer = build(O::capsuleForegroundImage);
    EditorNumericField *scale = numeric(layer, QStringLiteral("image-scale"));
    // Typed as percent: 5 means 0.05 and is raised to 0.1.
    type(scale, QStringLiteral("5"));
    EXPECT_DOUBLE_EQ(draft->definition().capsule.foregroundDecoration.scale, 0.1);
    // 1000 percent is a factor of 10. For a width of 256 the quotient 2048 / 256 is 8, so the
    // general limit of 4 applies and the field is rewritten to 400.
    type(scale, QStringLiteral("1000"));
    EXPECT_DOUBLE_EQ(draft->definition().capsule.foregroundDecoration.scale, 4);
    EXPECT_EQ(scale->lineEdit().text(), QStringLiteral("400"));
    type(numeric(layer, QStringLiteral("image-offset-x")), QStringLiteral("300"));
    type(numeric(layer, QStringLiteral("image-offset-y")), QStringLiteral("-12.3"));
    // The offset stops at 256, and −12.3 goes to the nearest half point, −12.5.
    EXPECT_EQ(draft->definition().capsule.foregroundDecoration.offset, (ThemeOffset{256, -12.5}));

    // A new image with another bound brings an off-grid scale onto the grid, in the import's step.
    edit([](ThemeDefinition &d) { d.capsule.foregroundDecoration.scale = 0.123; });
    stack.clear();
    ASSERT_TRUE(import(ThemeAssetRole::capsuleForeground,
                       writeFile(QStringLiteral("big.png"), encoded(patterned(1024, 64), "PNG"))));
    // The new bound is 2048 / 1024 = 2, so 0.123 is within it and only the rounding to hundredths
    // changes the value.
    EXPECT_DOUBLE_EQ(draft->definition().capsule.foregroundDecoration.scale, 0.12);
    EXPECT_EQ(stack.count(), 1);
}

TEST_F(ObjectInspectorsTest, RemovingAnImageIsOneStepAndLeavesAnImageLayerWithoutAsset)
{
    QWidget *layer = build(O::capsuleBackgroundImage);
    ASSERT_TRUE(import(ThemeAssetRole::capsuleBackground,
                       writeFile(QStringLiteral("back.png"), encoded(patterned(200, 100), "PNG"))));
    stack.clear();
    click(find<QWidget>(layer, QStringLiteral("image-remove")));
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), QStringLiteral("Remove Image"));
    const ThemeBackgroundSource &background = draft->definition().capsule.background;
    // The kind stays an image layer while its asset is empty, so code that reads the layer has to
    // cope with that pair.
    EXPECT_EQ(background.kind, ThemeLayerKind::image);
    EXPECT_FALSE(background.asset.has_value());
    EXPECT_FALSE(background.usesColorUnderImage);
    // Bytes, file name and import feedback must go together, or the section could still show a
    // note about an image that is gone.
    EXPECT_TRUE(draft->assets().empty());
    EXPECT_TRUE(draft->assetNames().empty());
    EXPECT_TRUE(importer.feedback().empty());
    EXPECT_TRUE(find<QWidget>(layer, QStringLiteral("image-choose"))->isVisibleTo(layer));
    EXPECT_FALSE(find<QWidget>(layer, QStringLiteral("image-layer-rows"))->isVisibleTo(layer));
}

TEST_F(ObjectInspectorsTest, AnImageWithoutAReadableSizeShowsNoSizeAndTheWidestScale)
{
    draft->setAssets(assets(ThemeAssetRole::capsuleBackground, QByteArray("no header here")));
    QWidget *layer = build(O::capsuleBackgroundImage);
    EXPECT_FALSE(find<QLabel>(layer, QStringLiteral("image-size"))->isVisibleTo(layer));
    // An unreadable size counts as unknown, so the bound is the widest one and not the 0.1 of an
    // empty size.
    EXPECT_DOUBLE_EQ(layer->findChild<ThemeImageScaleControl *>()->upperBound(), 4);
    // The draft was given bytes but no file name, so the tooltip falls back to the path of the
    // asset inside the package.
    EXPECT_EQ(find<QLabel>(layer, QStringLiteral("image-name"))->toolTip(), QStringLiteral("assets/capsule-background.png"));
}

// One row creates an input that must be refused and builds the sentence expected for it.
struct HostileFile {
    const char *name;
    // Returns the path to import, or an empty string when the file could not be created, which
    // stops the test before the import.
    std::function<QString(const QString &folder)> make;
    std::function<QString(const QString &path)> sentence;
};

class HostileImageFileTest : public ObjectInspectorsTest, public ::testing::WithParamInterface<HostileFile> {};

TEST_P(HostileImageFileTest, IsRefusedPromptlyWithItsSentence)
{
    const HostileFile &hostile = GetParam();
    const QString path = hostile.make(folder.path());
    ASSERT_FALSE(path.isEmpty());
    const ThemeEditorSnapshot before = draft->snapshot();
    QWidget *layer = build(O::capsuleBackgroundImage);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(import(ThemeAssetRole::capsuleBackground, path));
    // Stricter than the 20 seconds that import() waits, so an answer that comes but comes late is
    // a failure too.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_EQ(draft->snapshot(), before);
    // The importer's feedback and the label must carry the same sentence, and the draft must be
    // unchanged.
    EXPECT_EQ(importer.feedback().at(ThemeAssetRole::capsuleBackground).error, hostile.sentence(path));
    EXPECT_EQ(find<QLabel>(layer, QStringLiteral("image-error"))->text(), hostile.sentence(path));
}

// Shared by the pipe and the device, since both are refused for what they are, before their
// content matters.
const auto notRegular = [](const QString &path) {
    return path + QStringLiteral(" is not a regular file (a folder, device, pipe or socket), so it was not read.");
};

INSTANTIATE_TEST_SUITE_P(
    Files, HostileImageFileTest,
    ::testing::Values(
        HostileFile{"aPipeWithoutWriter",
                    [](const QString &folder) {
                        const QString path = folder + QStringLiteral("/pipe.png");
                        // Opening a pipe for reading normally blocks until someone opens it for
                        // writing, and here nobody does. A reader that just opened the path would
                        // hang and the wait would run out.
                        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0 ? path : QString();
                    },
                    notRegular},
        HostileFile{"anEndlessDevice", [](const QString &) { return QStringLiteral("/dev/zero"); }, notRegular},
        HostileFile{"oneByteOverTheLimit",
                    [](const QString &folder) {
                        QFile file(folder + QStringLiteral("/huge.png"));
                        // 0x2000000 bytes are exactly 32 MB in binary units, so this is the
                        // smallest size above the limit. Resizing sets the length without the test
                        // having to write the data.
                        if (!file.open(QIODevice::WriteOnly) || !file.resize(0x2000000 + 1))
                            return QString();
                        return file.fileName();
                    },
                    [](const QString &path) { return path + QStringLiteral(" is larger than 32 MB, so it was not read."); }},
        HostileFile{"aHeaderClaimingTooManyPixels",
                    [](const QString &folder) {
                        QFile file(folder + QStringLiteral("/tall.png"));
                        if (!file.open(QIODevice::WriteOnly))
                            return QString();
                        // The claim is 16385 by 4 pixels although the file holds only the header.
                        // The answer is the general sentence without the path, so the argument is
                        // ignored.
                        file.write(pngHeaderClaiming(16385, 4));
                        return file.fileName();
                    },
                    [](const QString &) {
                        return QStringLiteral("Theme asset must be one static PNG, JPEG, or WebP image within the "
                                              "supported safety limits.");
                    }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace talvenor
