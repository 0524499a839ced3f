#include "audio/MissingPreferredDeviceDialogModel.h"
#include "audio/MissingPreferredDeviceDialogView.h"
#include "support/PixelCounts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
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
    EXPECT_EQ(view.picker()->currentText(), "System Default");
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

} // namespace
