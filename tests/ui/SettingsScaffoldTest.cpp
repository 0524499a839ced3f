// The shared settings blocks, laid out offscreen.
#include "ui/SettingsPageScaffold.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsSwitch.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// Events are processed after showing so that pending layout requests are carried out; geometry
// read before that could be out of date.
void layOut(QWidget &widget, QSize size)
{
    widget.resize(size);
    widget.show();
    QApplication::processEvents();
}

TEST(SettingsPageScaffoldTest, EmptySubtitleLeavesOnlyTheTitleLine)
{
    // The two pages differ in the subtitle alone and get the same size, so the positions of their
    // bodies can be compared directly.
    SettingsPageScaffold withSubtitle(QStringLiteral("Title"), QStringLiteral("Sub"), SettingsPageScaffold::Scrolling::none);
    SettingsPageScaffold without(QStringLiteral("Title"), QString(), SettingsPageScaffold::Scrolling::none);
    auto *bodyA = new QLabel(QStringLiteral("body"));
    auto *bodyB = new QLabel(QStringLiteral("body"));
    withSubtitle.addContent(bodyA);
    without.addContent(bodyB);
    layOut(withSubtitle, {600, 400});
    layOut(without, {600, 400});
    EXPECT_TRUE(withSubtitle.subtitleLabel()->isVisible());
    EXPECT_FALSE(without.subtitleLabel()->isVisible());
    EXPECT_LT(bodyB->y(), bodyA->y()) << "no gap is kept for a missing subtitle";
    // Pinned to the top-leading corner.
    EXPECT_EQ(without.titleLabel()->mapTo(&without, QPoint(0, 0)), QPoint(SettingsPageScaffold::kPadding,
                                                                          SettingsPageScaffold::kPadding));
}

TEST(SettingsPageScaffoldTest, ScrollingPageScrollsWhenTallerThanTheWindow)
{
    SettingsPageScaffold page(QStringLiteral("Title"), {}, SettingsPageScaffold::Scrolling::vertical);
    // Thirty cards are far more than 300 pixels can hold, so the scroll bar must get a range above
    // 0.
    for (int i = 0; i < 30; ++i)
        page.addContent(new SettingsPanelCard);
    layOut(page, {600, 300});
    // Asserted before use because the next line dereferences the pointer.
    ASSERT_NE(page.scrollArea(), nullptr);
    EXPECT_GT(page.scrollArea()->verticalScrollBar()->maximum(), 0);
}

TEST(SettingsPanelRowTest, ControlColumnHasExactlyItsWidthAndTheControlSitsAtItsEnd)
{
    auto *narrow = new QPushButton(QStringLiteral("Go"));
    SettingsPanelRow row(QStringLiteral("Option"), QString(), 200, narrow);
    layOut(row, {600, 40});
    EXPECT_EQ(row.controlColumn()->width(), 200);
    // The control's position is relative to the column, so the end of a 200-pixel column is x 199.
    // The button is not stretched to reach it.
    EXPECT_EQ(narrow->geometry().right(), row.controlColumn()->width() - 1);
    // Unlike the page's subtitle label, which exists but is hidden, the row creates no label at
    // all here, so callers must check for null.
    EXPECT_EQ(row.descriptionLabel(), nullptr) << "an empty description shows the title alone";
    EXPECT_GE(row.height(), SettingsPanelRow::kMinimumHeight);
}

TEST(SettingsPanelRowTest, LongDescriptionWrapsAndTheRowGrows)
{
    // 19 characters repeated 40 times give 760, far too many for one line in the space the
    // 200-pixel control column leaves of 500.
    const QString longText = QString(QStringLiteral("a long explanation ")).repeated(40);
    QWidget host;
    auto *layout = new QVBoxLayout(&host);
    auto *row = new SettingsPanelRow(QStringLiteral("Option"), longText, 200, new SettingsSwitch);
    layout->addWidget(row);
    // The stretch takes the spare height of the 600-pixel host, so the row's height comes from its
    // text and not from filling the window.
    layout->addStretch(1);
    layOut(host, {500, 600});
    ASSERT_NE(row->descriptionLabel(), nullptr);
    EXPECT_TRUE(row->descriptionLabel()->wordWrap());
    EXPECT_GT(row->height(), SettingsPanelRow::kMinimumHeight * 2);
}

TEST(SettingsSwitchTest, ToggledByClickAndDrawsNoLabelOfItsOwn)
{
    SettingsSwitch toggle;
    toggle.setText(QStringLiteral("A label the row already shows"));
    // The hint stays at the switch's fixed size although a text is set, so the text takes no room.
    EXPECT_EQ(toggle.sizeHint(), QSize(38, 22));
    toggle.click();
    EXPECT_TRUE(toggle.isChecked());
    toggle.click();
    EXPECT_FALSE(toggle.isChecked());

    QComboBox picker;
    picker.addItem(QStringLiteral("A rather long entry that would widen the picker"));
    // Minimum and maximum are set to the same value, which fixes the width whatever the entries
    // need.
    applyMenuPickerStyle(picker, 200);
    EXPECT_EQ(picker.minimumWidth(), 200);
    EXPECT_EQ(picker.maximumWidth(), 200);
}

} // namespace

namespace {

// A model name longer than its picker ends in an ellipsis instead of being cut off mid-letter.
TEST(MenuPickerTest, AChosenNameTooLongForThePickerEndsInAnEllipsis)
{
    const QString longName = QStringLiteral("Qwen Audio 3.0 ASR Flash (Beijing, realtime preview edition)");
    QComboBox picker;
    picker.addItem(longName);
    applyMenuPickerStyle(picker, 200);
    // The style has already limited the width to 200; the picker is shown at its own size.
    layOut(picker, picker.size());
    const QString shown = menuPickerShownText(picker);
    // 0x2026 is the single ellipsis character, not three full stops.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), longName.size());

    // What is painted is that text: the same as a picker whose name is the shortened one.
    QComboBox shortened;
    // Holds the already shortened name, which must come out unchanged, so shortening is not
    // applied twice. It gets the first picker's size because the images are compared pixel by
    // pixel.
    shortened.addItem(shown);
    applyMenuPickerStyle(shortened, 200);
    layOut(shortened, picker.size());
    EXPECT_EQ(menuPickerShownText(shortened), shown) << "a name that fits is shown whole";
    EXPECT_EQ(picker.grab().toImage(), shortened.grab().toImage());

    // The pop-up is wide enough for the whole name.
    picker.showPopup();
    // Lets the pop-up take its final size before its width is read.
    QApplication::processEvents();
    EXPECT_GE(picker.view()->width(), picker.fontMetrics().horizontalAdvance(longName));
    picker.hidePopup();
}

} // namespace
