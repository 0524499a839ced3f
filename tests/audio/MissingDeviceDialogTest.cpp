#include "audio/MissingPreferredDeviceDialogModel.h"
#include "audio/MissingPreferredDeviceDialogView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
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

} // namespace
