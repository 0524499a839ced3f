#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/MissingPreferredDeviceDialogModel.h"
#include "audio/MissingPreferredDeviceDialogView.h"
#include "audio/PreferredAudioInputDeviceRow.h"
#include "core/LanguageManager.h"
#include "platform/PreferenceStore.h"
#include "providers/LocalizationFixture.h"
#include "support/EnglishStringTable.h"
#include "support/FakeAudioDeviceCatalog.h"
#include "support/PixelCounts.h"
#include "ui/BrandColors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace talvenor;

namespace {

class MissingDeviceDialog : public ::testing::Test {
protected:
    const QList<AudioInputDevice> devices{AudioInputDevice::systemDefault(), {"mic-b", "Mic B", "", "", "0"}};
    std::optional<std::pair<QString, bool>> confirmed;
    MissingPreferredDeviceDialogModel model{"Mic A is offline", "Choose", devices, "mic-b", false,
                                            [this](const QString &id, bool suppress) { confirmed = {id, suppress}; }};
    MissingPreferredDeviceDialogView view{model};
};

TEST_F(MissingDeviceDialog, ConfirmWithoutTouchingHandsTheInitialChoice)
{
    ASSERT_EQ(view.picker()->count(), 2);
    EXPECT_EQ(view.picker()->currentText(), "Mic B");
    QTest::mouseClick(view.okButton(), Qt::LeftButton);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(*confirmed, std::make_pair(QString("mic-b"), false));
}

TEST_F(MissingDeviceDialog, PickerAndCheckboxAreBoundToTheModel)
{
    view.picker()->setCurrentIndex(0);
    Q_EMIT view.picker()->activated(0);
    view.suppressCheckBox()->setChecked(true);
    EXPECT_EQ(model.selectedDeviceId(), "system_default");
    model.setAvailableDevices({AudioInputDevice::systemDefault(), {"mic-c", "Mic C", "", "", "0"}});
    EXPECT_EQ(view.picker()->currentData().toString(), "system_default");
    model.confirm();
    EXPECT_EQ(*confirmed, std::make_pair(QString("system_default"), true));
}

TEST_F(MissingDeviceDialog, SuccessLineReplacesThePickerAndDisablesOk)
{
    view.show();
    model.setSuccessMessage(QString("Mic A is connected again"));
    EXPECT_FALSE(view.picker()->isVisible());
    EXPECT_TRUE(view.successLabel()->isVisible());
    EXPECT_TRUE(view.successLabel()->text().endsWith("Mic A is connected again"));
    EXPECT_FALSE(view.okButton()->isEnabled());
    QTest::mouseClick(view.okButton(), Qt::LeftButton);
    EXPECT_FALSE(confirmed);
    model.setSuccessMessage(std::nullopt);
    EXPECT_TRUE(view.picker()->isVisible());
    EXPECT_TRUE(view.okButton()->isEnabled());
}

// The pseudo-device goes by one name on every screen of a language: the dialog's picker shows
// what the Input page shows, while the name stored for it stays the program's own.
TEST(MissingDeviceDialogTexts, ThePseudoDeviceShowsTheNameTheInputPageShows)
{
    const std::pair<AppLanguage, QString> languages[] = {
        {AppLanguage::zhHans, QStringLiteral("系统默认")},
        {AppLanguage::en, talvenor::testing::englishText("settings.json", "settings.audio_input_device_default")},
    };
    for (const auto &[language, shown] : languages) {
        SCOPED_TRACE(appLanguage::rawValue(language).toStdString());
        ASSERT_FALSE(shown.isEmpty());
        const talvenor::testing::ScopedLanguage texts(language);
        MissingPreferredDeviceDialogModel model{"Mic A is offline", "Choose", {AudioInputDevice::systemDefault()},
                                                "system_default", false, nullptr};
        MissingPreferredDeviceDialogView view{model};
        EXPECT_EQ(view.picker()->currentText(), shown);

        QTemporaryDir folder;
        PreferenceStore store(folder.filePath("shared.json"));
        AudioInputDeviceSettings settings(store);
        talvenor::testing::FakeAudioDeviceCatalog catalog;
        AudioInputDeviceList list(catalog);
        AudioDeviceManager devices(list);
        std::optional<AudioInputDevice> chosen;
        PreferredAudioInputDeviceRow inputPage(settings, devices, [&](const AudioInputDevice &device) { chosen = device; });
        const int pseudoDevice = inputPage.picker()->findData(QStringLiteral("system_default"));
        ASSERT_GE(pseudoDevice, 0);
        EXPECT_EQ(inputPage.picker()->itemText(pseudoDevice), shown);
        Q_EMIT inputPage.picker()->activated(pseudoDevice);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(*chosen, AudioInputDevice::systemDefault()) << "the stored identity follows the language";
    }
}

// A window manager that minimises the dialog all the same (some do so on a client's request
// whatever the window offers) has it back on screen at once, where the guard holds it to be.
TEST(MissingDeviceDialogWindow, AMinimisedDialogComesBack)
{
    MissingPreferredDeviceDialogModel model{"Mic A is offline", "Choose", {AudioInputDevice::systemDefault()},
                                            "system_default", false, nullptr};
    MissingPreferredDeviceDialogWindow host;
    host.present(model);
    QWidget *window = host.window();
    ASSERT_NE(window, nullptr);
    window->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(window->isMinimized());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMinimized(); }, 5000));
    EXPECT_TRUE(window->isVisible());
}

// Quitting closes every window and gives up when one refuses: the dialog refuses only the window
// system's closes, so it never keeps the program from quitting.
TEST(MissingDeviceDialogWindow, QuittingClosesItWithTheOtherWindows)
{
    MissingPreferredDeviceDialogModel model{"Mic A is offline", "Choose", {AudioInputDevice::systemDefault()},
                                            "system_default", false, nullptr};
    MissingPreferredDeviceDialogWindow host;
    host.present(model);
    ASSERT_NE(host.window(), nullptr);
    ASSERT_TRUE(host.window()->isVisible());
    QApplication::closeAllWindows();
    EXPECT_FALSE(host.window()->isVisible());
}

// The dialog as drawn: the application's icon cut to a rounded rectangle of radius 16, and the
// success line led by the filled check mark in a circle, not by a text character.
TEST(MissingDeviceDialogRendering, IconIsRoundedAndTheSuccessLineLeadsWithTheCheckMarkSymbol)
{
    const QColor iconColour(200, 30, 160);
    QPixmap square(72, 72);
    square.fill(iconColour);
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(square));
    MissingPreferredDeviceDialogModel model{"Mic A is offline", "Choose", {AudioInputDevice::systemDefault()},
                                            "system_default", false, nullptr};
    MissingPreferredDeviceDialogView view{model};
    QApplication::setWindowIcon(before);
    view.resize(360, 336);
    model.setSuccessMessage(QString("Mic A is connected again"));
    view.show();
    QCoreApplication::processEvents();

    const auto *icon = view.findChild<QLabel *>(QStringLiteral("application-icon"));
    ASSERT_NE(icon, nullptr);
    const QImage drawnIcon = icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal ratio = drawnIcon.devicePixelRatio();
    ASSERT_EQ(drawnIcon.size(), QSize(72, 72) * ratio);
    const auto at = [&](int x, int y) { return drawnIcon.pixelColor(int(x * ratio), int(y * ratio)); };
    EXPECT_TRUE(talvenor::testing::isColourNear(at(36, 36), iconColour, 2)) << "the icon itself is drawn";
    EXPECT_GT(at(36, 36).alpha(), 250);
    // The square's corners lie outside the rounded shape; 16 in from a corner along an edge is inside.
    for (const QPoint corner : {QPoint(1, 1), QPoint(70, 1), QPoint(1, 70), QPoint(70, 70)})
        EXPECT_EQ(at(corner.x(), corner.y()).alpha(), 0) << corner.x() << "," << corner.y() << " is not cut away";
    for (const QPoint edge : {QPoint(16, 1), QPoint(1, 16), QPoint(55, 70), QPoint(70, 55)})
        EXPECT_GT(at(edge.x(), edge.y()).alpha(), 200) << edge.x() << "," << edge.y() << " is cut away";

    ASSERT_TRUE(view.successRow()->isVisible());
    EXPECT_EQ(view.successLabel()->text(), "Mic A is connected again") << "no character stands for the symbol";
    QImage row(view.successRow()->size(), QImage::Format_ARGB32);
    row.fill(Qt::white);
    {
        QPainter painter(&row);
        view.successRow()->render(&painter);
    }
    // The symbol sits left of the text: its filled disc is green, with the mark cut out of it.
    const QRect symbolArea(0, 0, view.successLabel()->geometry().left(), row.height());
    const QImage symbol = row.copy(symbolArea);
    EXPECT_GT(talvenor::testing::pixelsNear(symbol, QColor(0x1a, 0x9e, 0x3a), 40), 60) << "no green disc before the text";
    EXPECT_GT(talvenor::testing::pixelsNear(symbol.copy(symbol.rect().adjusted(symbol.width() - 24, 0, 0, 0)), Qt::white, 10), 0);
}

// `widget` as it draws itself on white.
QImage drawnOnWhite(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    widget.render(&painter);
    return image;
}

// The first and the last row of `image` with anything drawn on its white; none when it is blank.
std::optional<std::pair<int, int>> inkedRows(const QImage &image)
{
    std::optional<std::pair<int, int>> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (talvenor::testing::pixelsUnlike(image.copy(0, y, image.width(), 1), Qt::white) == 0)
            continue;
        rows = std::pair{rows ? rows->first : y, y};
    }
    return rows;
}

int inkHeight(const QImage &image)
{
    const auto rows = inkedRows(image);
    return rows ? rows->second - rows->first + 1 : 0;
}

// The first and the last column of `image` with anything drawn on its white; none when it is blank.
std::optional<std::pair<int, int>> inkedColumns(const QImage &image)
{
    std::optional<std::pair<int, int>> columns;
    for (int x = 0; x < image.width(); ++x) {
        if (talvenor::testing::pixelsUnlike(image.copy(x, 0, 1, image.height()), Qt::white) == 0)
            continue;
        columns = std::pair{columns ? columns->first : x, x};
    }
    return columns;
}

int inkWidth(const QImage &image)
{
    const auto columns = inkedColumns(image);
    return columns ? columns->second - columns->first + 1 : 0;
}

// What a dialog shows: its language, the fallback the picker holds (the pseudo-device when none
// is named) and the microphone whose return the success line announces, if it is back.
struct DialogContent {
    AppLanguage language = AppLanguage::en;
    QString pickedName;
    std::optional<QString> returnedName;
};

QList<AudioInputDevice> choices(const DialogContent &content)
{
    QList<AudioInputDevice> devices{AudioInputDevice::systemDefault()};
    if (!content.pickedName.isEmpty())
        devices.append({"picked", content.pickedName, "", "", "0"});
    return devices;
}

// A dialog over the program's string tables, laid out at its window's size.
class LaidOutDialog {
public:
    explicit LaidOutDialog(const DialogContent &content = {})
        : texts(content.language)
        , model(localizedString("input_setup.named_device_offline_title").arg("Headset"),
                localizedString("input_setup.missing_device_dialog_subtitle"), choices(content), choices(content).last().id,
                false, nullptr)
    {
        view.setFixedSize(360, 336); // as its window holds it
        if (content.returnedName)
            model.setSuccessMessage(localizedString("input_setup.named_device_connected").arg(*content.returnedName));
        view.show();
        QCoreApplication::processEvents();
    }

    talvenor::testing::ScopedLanguage texts;
    MissingPreferredDeviceDialogModel model;
    MissingPreferredDeviceDialogView view{model};
};

// One text the dialog shows, and how to take it away and give it back.
struct ShownText {
    const char *name;
    QWidget *widget;
    std::function<QString()> text;
    std::function<void(const QString &)> setText;
};

ShownText labelText(const char *name, QLabel *label)
{
    return {name, label, [label] { return label->text(); }, [label](const QString &text) { label->setText(text); }};
}

ShownText buttonText(const char *name, QAbstractButton *button)
{
    return {name, button, [button] { return button->text(); }, [button](const QString &text) { button->setText(text); }};
}

ShownText pickerText(QComboBox *picker)
{
    return {"picker", picker, [picker] { return picker->currentText(); },
            [picker](const QString &text) { picker->setItemText(picker->currentIndex(), text); }};
}

// The first and the last column, in `dialog`'s coordinates, where `shown` draws its text: the
// columns of its drawing that the text changes. None when it draws no text.
std::optional<std::pair<int, int>> textColumns(QWidget &dialog, const ShownText &shown)
{
    const QImage with = drawnOnWhite(*shown.widget);
    const QString text = shown.text();
    shown.setText(QString());
    const QImage without = drawnOnWhite(*shown.widget);
    shown.setText(text);
    std::optional<std::pair<int, int>> columns;
    for (int x = 0; x < with.width(); ++x) {
        for (int y = 0; y < with.height(); ++y) {
            if (std::abs(with.pixelColor(x, y).lightness() - without.pixelColor(x, y).lightness()) > 60) {
                columns = std::pair{columns ? columns->first : x, x};
                break;
            }
        }
    }
    if (!columns)
        return std::nullopt;
    const int left = shown.widget->mapTo(&dialog, QPoint(0, 0)).x();
    return std::pair{columns->first + left, columns->second + left};
}

const QString kLongName = QStringLiteral("Studio Condenser Microphone with Pop Filter");

struct MarginCase {
    const char *name;
    DialogContent content;
};

class DialogTextMargins : public ::testing::TestWithParam<MarginCase> {};

// Every text the dialog shows keeps 32 points clear of either edge, as drawn: the title, the
// subtitle, the picker's entry or the success line, the reminder's label and the OK button's;
// the reminder's box and label stand centred together.
TEST_P(DialogTextMargins, EveryTextKeepsThe32PointMargins)
{
    LaidOutDialog dialog(GetParam().content);
    MissingPreferredDeviceDialogView &view = dialog.view;
    std::vector<ShownText> texts{labelText("title", view.findChild<QLabel *>(QStringLiteral("title"))),
                                 labelText("subtitle", view.findChild<QLabel *>(QStringLiteral("subtitle"))),
                                 buttonText("reminder label", view.suppressCheckBox()),
                                 buttonText("OK", view.okButton())};
    texts.push_back(GetParam().content.returnedName ? labelText("success line", view.successLabel()) : pickerText(view.picker()));
    for (const ShownText &shown : texts) {
        SCOPED_TRACE(shown.name);
        ASSERT_NE(shown.widget, nullptr);
        ASSERT_TRUE(shown.widget->isVisible());
        const auto columns = textColumns(view, shown);
        ASSERT_TRUE(columns) << "no text drawn";
        EXPECT_GE(columns->first, 32);
        EXPECT_LT(columns->second, 328);
    }

    QCheckBox &checkbox = *view.suppressCheckBox();
    const auto drawn = inkedColumns(drawnOnWhite(checkbox));
    ASSERT_TRUE(drawn);
    const int left = checkbox.x() + drawn->first;
    const int right = view.width() - 1 - (checkbox.x() + drawn->second);
    EXPECT_NEAR(left, right, 2) << "the box and its label stand off centre";
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogTextMargins,
    ::testing::Values(MarginCase{"English", {AppLanguage::en, {}, std::nullopt}},
                      MarginCase{"EnglishConnected", {AppLanguage::en, {}, "Headset"}},
                      MarginCase{"EnglishLongPickedName", {AppLanguage::en, kLongName, std::nullopt}},
                      MarginCase{"EnglishLongReturnedName", {AppLanguage::en, {}, kLongName}},
                      MarginCase{"Chinese", {AppLanguage::zhHans, {}, std::nullopt}},
                      MarginCase{"ChineseConnected", {AppLanguage::zhHans, {}, "Headset"}}),
    [](const auto &info) { return std::string(info.param.name); });

class ReminderLabel : public ::testing::TestWithParam<AppLanguage> {};

// The reminder's label is drawn whole and in the subtitle's 13 points, not in the smaller default
// size: as the same words in the subtitle's font wrap and draw in the width the box leaves them.
TEST_P(ReminderLabel, IsDrawnWholeInTheSubtitlesSize)
{
    LaidOutDialog dialog({GetParam(), {}, std::nullopt});
    QCheckBox &checkbox = *dialog.view.suppressCheckBox();
    const auto *subtitle = dialog.view.findChild<QLabel *>(QStringLiteral("subtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_DOUBLE_EQ(subtitle->font().pointSizeF(), 13.0);
    EXPECT_DOUBLE_EQ(checkbox.font().pointSizeF(), 13.0);

    // The box comes first, then a blank gap, then the label.
    const QImage drawn = drawnOnWhite(checkbox);
    const auto isBlank = [&](int x) { return talvenor::testing::pixelsUnlike(drawn.copy(x, 0, 1, drawn.height()), Qt::white) == 0; };
    int labelLeft = 0;
    while (labelLeft < drawn.width() && isBlank(labelLeft))
        ++labelLeft;
    while (labelLeft < drawn.width() && !isBlank(labelLeft))
        ++labelLeft;
    while (labelLeft < drawn.width() && isBlank(labelLeft))
        ++labelLeft;
    ASSERT_LT(labelLeft, drawn.width()) << "no label beside the box";
    const QImage label = drawn.copy(labelLeft, 0, drawn.width() - labelLeft, drawn.height());

    // The label's first glyph may stand a pixel or two right of where its line starts.
    const int lineWidth = label.width() + 2;
    QLabel reference(checkbox.text());
    reference.setFont(subtitle->font());
    reference.setWordWrap(true);
    reference.resize(lineWidth, reference.heightForWidth(lineWidth));
    const QImage referenceDrawn = drawnOnWhite(reference);
    ASSERT_GT(inkHeight(referenceDrawn), 8);
    EXPECT_NEAR(inkHeight(label), inkHeight(referenceDrawn), 1) << "a line is missing or drawn in another size";
    EXPECT_NEAR(inkWidth(label), inkWidth(referenceDrawn), 2);
}

INSTANTIATE_TEST_SUITE_P(Languages, ReminderLabel, ::testing::Values(AppLanguage::en, AppLanguage::zhHans),
                         [](const auto &info) { return appLanguage::rawValue(info.param).replace('-', "").toStdString(); });

// The OK button is the prominent action: filled with the accent, a bold label, 32 high, 320 wide,
// centred.
TEST(MissingDeviceDialogRendering, OkIsTheFilledProminentButtonAcrossTheDialog)
{
    LaidOutDialog dialog;
    QPushButton &ok = *dialog.view.okButton();
    EXPECT_EQ(ok.width(), 320);
    EXPECT_EQ(ok.height(), 32);
    EXPECT_EQ(ok.x(), (dialog.view.width() - ok.width()) / 2) << "not centred in the window";
    EXPECT_GE(QFontInfo(ok.font()).weight(), int(QFont::Bold));

    const QImage drawn = drawnOnWhite(ok);
    const QColor accent = QColor::fromRgba(brandcolors::kBrandSelection);
    const int filled = talvenor::testing::pixelsNear(drawn, accent, 8);
    EXPECT_GT(filled, drawn.width() * drawn.height() * 7 / 10) << "not filled with the accent";
    EXPECT_GT(talvenor::testing::pixelsNear(drawn, Qt::white, 30), 20) << "no white label on the fill";
}

struct SuccessLineCase {
    const char *name;
    QString deviceName;
    bool fitsOneLine;
};

class SuccessLineLayout : public ::testing::TestWithParam<SuccessLineCase> {};

// The success line takes one line when its words fit the texts' column beside the check mark,
// and wraps inside the 320-wide frame only when they do not.
TEST_P(SuccessLineLayout, TheMessageWrapsOnlyWhenItDoesNotFitTheFrame)
{
    LaidOutDialog dialog({AppLanguage::en, {}, GetParam().deviceName});
    const QString message = dialog.model.successMessage().value_or(QString());
    ASSERT_TRUE(message.endsWith(" is connected again")) << message.toStdString();
    QWidget &row = *dialog.view.successRow();
    QLabel &label = *dialog.view.successLabel();
    ASSERT_TRUE(label.isVisible());
    EXPECT_EQ(row.width(), 320);
    EXPECT_GE(label.geometry().left(), 15 + 6) << "the text covers the check mark";
    EXPECT_LE(label.geometry().right(), row.width() - 1) << "the text runs past the frame";

    const QFontMetrics metrics(label.font());
    const QImage drawn = drawnOnWhite(row).copy(label.geometry());
    const int textHeight = inkHeight(drawn);
    ASSERT_GT(textHeight, 0);
    if (GetParam().fitsOneLine) {
        EXPECT_LE(textHeight, metrics.height()) << "drawn on more than one line";
        EXPECT_LT(label.height(), 2 * metrics.lineSpacing());
    } else {
        EXPECT_GT(textHeight, metrics.lineSpacing()) << "drawn on one line, so it must be cut";
        EXPECT_GE(label.height(), 2 * metrics.lineSpacing()) << "the wrapped lines are not all shown";
    }
    // Nothing of the text is cut at the label's right edge.
    EXPECT_EQ(talvenor::testing::pixelsUnlike(drawn.copy(drawn.width() - 1, 0, 1, drawn.height()), Qt::white), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SuccessLineLayout,
    ::testing::Values(SuccessLineCase{"ShortName", "Headset", true},
                      SuccessLineCase{"LongName", "Studio Condenser Microphone with Pop Filter", false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace


struct WindowFitCase {
    const char *name;
    AppLanguage language;
    QString deviceName;
    bool keepsItsSize; // every text on its one line (two for the subtitle)
};

class DialogWindowFit : public ::testing::TestWithParam<WindowFitCase> {};

// The window is 360 by 336 and grows only as far as its texts need: a short name keeps it at
// its size in both languages, the reminder's label on one line, while a device whose name wraps
// the title onto a third line, and the success line after it, are drawn whole, every part of the
// dialog within the window and none over another, beneath the program's icon.
TEST_P(DialogWindowFit, EveryPartIsWithinTheWindowAndNoneOverlaps)
{
    const talvenor::testing::ScopedLanguage texts(GetParam().language);
    const QIcon programIcon = QApplication::windowIcon();
    QPixmap icon(128, 128);
    icon.fill(Qt::darkBlue);
    QApplication::setWindowIcon(QIcon(icon));
    MissingPreferredDeviceDialogModel model{localizedString("input_setup.named_device_offline_title").arg(GetParam().deviceName),
                                            localizedString("input_setup.missing_device_dialog_subtitle"),
                                            {AudioInputDevice::systemDefault()}, "system_default", false, nullptr};
    MissingPreferredDeviceDialogWindow host;
    host.present(model);
    QApplication::setWindowIcon(programIcon);
    QWidget *window = host.window();
    ASSERT_NE(window, nullptr);

    for (const bool isConnected : {false, true}) {
        SCOPED_TRACE(isConnected ? "connected" : "missing");
        if (isConnected)
            model.setSuccessMessage(localizedString("input_setup.named_device_connected").arg(GetParam().deviceName));
        QCoreApplication::processEvents();
        EXPECT_EQ(window->width(), 360);
        if (GetParam().keepsItsSize)
            EXPECT_EQ(window->height(), 336);
        else
            EXPECT_GT(window->height(), 336);

        std::vector<QWidget *> parts;
        for (const char *name : {"application-icon", "title", "subtitle"})
            parts.push_back(window->findChild<QWidget *>(QString::fromLatin1(name)));
        auto *view = window->findChild<MissingPreferredDeviceDialogView *>();
        ASSERT_NE(view, nullptr);
        parts.push_back(isConnected ? view->successRow() : static_cast<QWidget *>(view->picker()));
        parts.push_back(view->suppressCheckBox());
        parts.push_back(view->okButton());
        int previousBottom = -1;
        for (QWidget *part : parts) {
            ASSERT_NE(part, nullptr);
            SCOPED_TRACE(part->objectName().isEmpty() ? part->metaObject()->className() : qPrintable(part->objectName()));
            ASSERT_TRUE(part->isVisible());
            const QRect frame(part->mapTo(window, QPoint(0, 0)), part->size());
            EXPECT_TRUE(window->rect().contains(frame)) << "cut off by the window";
            EXPECT_GT(frame.top(), previousBottom) << "over the part above";
            previousBottom = frame.bottom();
            if (part->hasHeightForWidth()) {
                EXPECT_GE(part->height(), part->heightForWidth(part->width())) << "given fewer lines than its text needs";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Windows, DialogWindowFit,
                         ::testing::Values(WindowFitCase{"English", AppLanguage::en, QStringLiteral("Headset"), true},
                                           WindowFitCase{"EnglishLongName", AppLanguage::en, kLongName, false},
                                           WindowFitCase{"Chinese", AppLanguage::zhHans, QStringLiteral("Headset"), true},
                                           WindowFitCase{"ChineseLongName", AppLanguage::zhHans, kLongName, false}),
                         [](const auto &info) { return std::string(info.param.name); });
