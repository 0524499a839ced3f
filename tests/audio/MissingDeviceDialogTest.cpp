#include "audio/AudioDeviceManager.h"
#include "audio/AudioInputDeviceList.h"
#include "audio/AudioInputDeviceSettings.h"
#include "audio/MissingPreferredDeviceDialogModel.h"
#include "audio/MissingPreferredDeviceDialogView.h"
#include "audio/PreferredAudioInputDeviceRow.h"
#include "core/LanguageManager.h"
#include "platform/Bundle.h"
#include "platform/PreferenceStore.h"
#include "providers/LocalizationFixture.h"
#include "support/EnglishStringTable.h"
#include "support/FakeAudioDeviceCatalog.h"
#include "support/PixelCounts.h"
#include "support/TestEnvironment.h"
#include "ui/BrandColors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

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

// The program's English texts, for as long as it lives.
class EnglishTexts {
public:
    EnglishTexts() { LanguageManager::setShared(&m_manager); }
    ~EnglishTexts() { LanguageManager::setShared(nullptr); }

private:
    QTemporaryDir m_folder;
    PreferenceStore m_preferences{m_folder.filePath("shared.json")};
    LanguageManager m_manager{m_preferences, Bundle({QDir(talvenor::testing::sourceDir()).filePath("resources")}),
                              [] { return QStringList{"en"}; }};
};

// A dialog in English laid out at its window's size, with the success line `message` when one
// is given.
class LaidOutDialog {
public:
    explicit LaidOutDialog(std::optional<QString> message = std::nullopt)
    {
        view.setFixedSize(360, 336); // as its window holds it
        model.setSuccessMessage(message);
        view.show();
        QCoreApplication::processEvents();
    }

    EnglishTexts texts;
    MissingPreferredDeviceDialogModel model{"Headset is offline", localizedString("input_setup.missing_device_dialog_subtitle"),
                                            {AudioInputDevice::systemDefault()}, "system_default", false, nullptr};
    MissingPreferredDeviceDialogView view{model};
};

// The reminder's label is drawn in the subtitle's 13 points, not in the smaller default size.
TEST(MissingDeviceDialogRendering, TheReminderCheckboxIsDrawnInTheSubtitlesSize)
{
    LaidOutDialog dialog;
    QCheckBox &checkbox = *dialog.view.suppressCheckBox();
    const auto *subtitle = dialog.view.findChild<QLabel *>(QStringLiteral("subtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_DOUBLE_EQ(subtitle->font().pointSizeF(), 13.0);
    EXPECT_DOUBLE_EQ(checkbox.font().pointSizeF(), 13.0);

    // As drawn: the label beside the box stands as tall as the same words in the subtitle's font.
    QStyleOptionButton option;
    option.initFrom(&checkbox);
    const QRect box = checkbox.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &checkbox);
    const QImage drawn = drawnOnWhite(checkbox);
    const QImage label = drawn.copy(box.right() + 2, 0, drawn.width() - box.right() - 2, drawn.height());
    QLabel reference(checkbox.text());
    reference.setFont(subtitle->font());
    reference.adjustSize();
    const int referenceHeight = inkHeight(drawnOnWhite(reference));
    ASSERT_GT(referenceHeight, 8);
    EXPECT_NEAR(inkHeight(label), referenceHeight, 1);
    EXPECT_LT(inkHeight(label), 2 * QFontMetrics(subtitle->font()).lineSpacing()) << "the label wraps";
    // The whole label is on screen: the row gives the box its full width, inside the window.
    EXPECT_GE(checkbox.width(), checkbox.sizeHint().width()) << "the label is cut";
    EXPECT_GE(checkbox.x(), 0);
    EXPECT_LE(checkbox.geometry().right(), dialog.view.width() - 1);
}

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

// The success line takes one line when its words fit the 320-wide frame beside the check mark,
// and wraps inside the frame only when they do not.
TEST_P(SuccessLineLayout, TheMessageWrapsOnlyWhenItDoesNotFitTheFrame)
{
    const EnglishTexts texts;
    const QString message = localizedString("input_setup.named_device_connected").arg(GetParam().deviceName);
    ASSERT_TRUE(message.endsWith(" is connected again")) << message.toStdString();
    LaidOutDialog dialog(message);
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
