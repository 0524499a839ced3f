/*
 * Paints a sheet of editor controls, one row per kind of control and one column per look, and
 * saves it as a picture in a light and a dark palette. Maker lambdas passed to addRow build one
 * control per column and note those meant to be focused; show() then applies hovering and
 * disabling once the window is active. Focus needs another path: the test grabs the whole sheet
 * first, then focuses the noted controls in turn and paints each grab over the sheet. Getters and
 * setters work on local variables declared before the loop, so the values outlive both sheets.
 */
#include "platform/MotionPreferences.h"
#include "support/DarkDesktopPalette.h"
#include "support/TestEnvironment.h"
#include "theme_editor/controls/EditorNumericField.h"
#include "theme_editor/controls/EditorSelect.h"
#include "theme_editor/controls/EditorTextField.h"
#include "theme_editor/controls/HalfPointNumericControl.h"
#include "theme_editor/controls/ScrubbablePercentageField.h"
#include "theme_editor/controls/ThemeEditorFieldBox.h"
#include "theme_editor/controls/ThemeEditorCompareControl.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/controls/ThemeRolePickerControl.h"
#include "ui/AppFocusRegistry.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

QString controlsScreenshotPath(const QString &name)
{
    const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
    // mkpath also creates missing parents and succeeds when the folder is already there, so every
    // picture can ask for it. Its result is not checked here; a folder that could not be made
    // shows up as a failed save.
    QDir().mkpath(folder);
    return QDir(folder).filePath(name + QStringLiteral(".png"));
}

// The pointer over the control and each of its parts.
void hover(QWidget &widget)
{
    QEnterEvent enter(QPointF(3, 3), QPointF(3, 3), QPointF(3, 3));
    QApplication::sendEvent(&widget, &enter);
    // findChildren searches the whole tree below the widget, so parts nested inside other parts
    // get the event too, such as the two switches inside a plain container.
    for (QWidget *part : widget.findChildren<QWidget *>())
        QApplication::sendEvent(part, &enter);
}

// The name ends up in the picture's file name and in the border check's failure message, so it
// must differ between appearances or one picture would overwrite the other.
struct Appearance {
    const char *name;
    QPalette palette;
};

// Every editor control in each of its looks, one row per control: at rest, hovered, focused,
// disabled; switches and checkboxes on and off; then an inspector section built of the blocks.
class ThemeEditorControlsSheet {
public:
    explicit ThemeEditorControlsSheet(const QPalette &palette)
    {
        // The palette is set on the sheet rather than on the application; widgets added later
        // inherit it from their parent, and the next appearance starts from an unchanged
        // application palette.
        sheet.setPalette(palette);
        sheet.setAutoFillBackground(true);
        grid = new QGridLayout(&sheet);
        grid->setHorizontalSpacing(14);
        grid->setVerticalSpacing(6);
        const QStringList columns{QString(), QStringLiteral("rest"), QStringLiteral("hovered"), QStringLiteral("focused"),
                                  QStringLiteral("disabled")};
        // Headings fill row 0. Column 0 stays empty above the row titles, which makes the looks
        // columns 1 to 4: 1 rest, 2 hovered, 3 focused, 4 disabled. The makers and show() rely on
        // these numbers.
        for (int column = 0; column < columns.size(); ++column)
            grid->addWidget(new QLabel(columns[column]), 0, column);
    }

    // Calls make once per look with the column number, so that a maker can keep the control it
    // builds for column 3. It must return a new widget each time, as a widget can stand in only
    // one cell.
    template<typename Make>
    void addRow(const QString &title, Make make)
    {
        // An item in row r makes rowCount() r + 1: with only the headings in row 0 it gives 1, so
        // the first control row is 1, the next 2, and so on.
        const int row = grid->rowCount();
        grid->addWidget(new QLabel(title), row, 0);
        for (int column = 1; column <= 4; ++column) {
            QWidget *control = make(column);
            // Makers return widgets without a parent; adding them to the grid hands them to the
            // sheet, which deletes them with itself.
            grid->addWidget(control, row, column);
            looks.append({control, column});
        }
    }

    // Call this after the last addRow: the looks are applied in a single pass over the controls
    // gathered so far.
    void show()
    {
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        for (const auto &[control, column] : looks) {
            if (column == 2)
                hover(*control);
            // Disabling a widget disables its children as well, so a container holding an on and
            // an off switch needs no special case. Columns 1 and 3 are left alone here; focus is
            // given later by the test.
            if (column == 4)
                control->setEnabled(false);
        }
    }

    QWidget sheet;
    QGridLayout *grid;
    // Pointers into the sheet's children with their column numbers; the sheet owns the widgets,
    // not this list.
    QList<std::pair<QWidget *, int>> looks;
};

TEST(ThemeEditorControlsScreens, EveryControlInEveryLook)
{
    QString text = QStringLiteral("Forest at Dusk");
    // Shared by the numeric and the half-point rows and by the section's long-labelled field, so
    // they all show the same number. 13.5 lies within both {8, 24} and {0, 40}.
    double size = 13.5;
    double opacity = 0.45;
    QVariant weight = QStringLiteral("Semibold");
    bool isOn = true;
    AppFocusRegistry focusRegistry;
    // True asks for reduced motion, as in the fixture's constructor, which passes its
    // reducesMotion argument to the same class.
    FixedMotionPreferences still(true);
    const ThemeEditorFieldContext fields{focusRegistry, still};

    for (const Appearance &appearance : {Appearance{"light", QApplication::palette()}, Appearance{"dark", darkDesktopPalette()}}) {
        ThemeEditorControlsSheet sheet(appearance.palette);
        // Filled by the makers for column 3 and valid only as long as this round's sheet, hence
        // declared anew for each appearance.
        QList<QLineEdit *> focusedFields;
        QWidget *focusedOther = nullptr;

        sheet.addRow(QStringLiteral("Text field"), [&](int column) {
            auto *field = new EditorTextField({.get = [&] { return text; }, .set = [&](QString value) { text = value; }},
                                              QStringLiteral("Name"), nullptr, fields);
            field->setFixedWidth(140);
            if (column == 3)
                focusedFields.append(&field->lineEdit());
            return field;
        });
        sheet.addRow(QStringLiteral("Numeric field"), [&](int column) {
            auto *field = new EditorNumericField({.get = [&] { return size; }, .set = [&](double value) { size = value; }},
                                                 {8, 24}, 0.5, QStringLiteral("Size"), 70, nullptr, fields);
            if (column == 3)
                focusedFields.append(&field->lineEdit());
            return field;
        });
        sheet.addRow(QStringLiteral("Half-point"), [&](int column) {
            auto *control = new HalfPointNumericControl(QStringLiteral("T"), {.get = [&] { return size; }, .set = [&](double value) { size = value; }},
                                                        {0, 40}, nullptr, fields);
            // The line edit sits one level deeper here, inside the control's own field, and that
            // inner edit is what has to receive the focus.
            if (column == 3)
                focusedFields.append(&control->field().lineEdit());
            return control;
        });
        sheet.addRow(QStringLiteral("Percentage"), [&](int column) {
            auto *field = new ScrubbablePercentageField({.get = [&] { return opacity; }, .set = [&](double value) { opacity = value; }},
                                                        QStringLiteral("Opacity"), nullptr, fields);
            if (column == 3)
                focusedFields.append(&field->textBox().lineEdit());
            return field;
        });
        sheet.addRow(QStringLiteral("Select"), [&](int column) {
            auto *select = new EditorSelect({.get = [&] { return weight; }, .set = [&](QVariant value) { weight = value; }},
                                            {QStringLiteral("Regular"), QStringLiteral("Semibold")},
                                            [](const QVariant &value) { return value.toString(); }, QStringLiteral("Weight"), 110,
                                            fields);
            // The select takes the focus itself and has no line edit to collect, so it is kept
            // apart and skips the border check further down.
            if (column == 3)
                focusedOther = select;
            return select;
        });
        // Each cell holds both states side by side, so the four columns show eight switches. The
        // return type is spelled out because the lambda would otherwise give its own pointer type;
        // from this row on nothing is noted for focusing.
        sheet.addRow(QStringLiteral("Switch on / off"), [&](int column) -> QWidget * {
            auto *pair = new QWidget;
            auto *line = new QHBoxLayout(pair);
            line->setContentsMargins(0, 0, 0, 0);
            auto *on = new ThemeEditorSwitch(QStringLiteral("On"));
            on->setChecked(isOn);
            line->addWidget(on);
            line->addWidget(new ThemeEditorSwitch(QStringLiteral("Off")));
            line->addStretch(1);
            Q_UNUSED(column);
            return pair;
        });
        sheet.addRow(QStringLiteral("Checkbox on / off"), [&](int) -> QWidget * {
            auto *pair = new QWidget;
            auto *line = new QHBoxLayout(pair);
            line->setContentsMargins(0, 0, 0, 0);
            auto *on = new ThemeEditorCheckbox(QStringLiteral("On"));
            on->setChecked(true);
            line->addWidget(on);
            line->addWidget(new ThemeEditorCheckbox(QStringLiteral("Off")));
            line->addStretch(1);
            return pair;
        });
        sheet.addRow(QStringLiteral("Button"), [&](int) { return new ThemeEditorButton(QStringLiteral("Replace Image…"), still); });
        sheet.addRow(QStringLiteral("Colour role"), [&](int) {
            auto *picker = new ThemeRolePickerControl;
            ThemeColorPalette palette;
            // Components are fractions, not 0 to 255: 0.5 stands for half intensity.
            palette.primary = {.red = 0.12, .green = 0.13, .blue = 0.14};
            palette.accent = {.red = 0.2, .green = 0.5, .blue = 0.95};
            picker->configure({ThemeColorRole::primary, ThemeColorRole::accent, ThemeColorRole::white}, ThemeColorRole::accent,
                              palette, {{ThemeColorRole::accent, QStringLiteral("Accent")}}, QStringLiteral("Fill"));
            return picker;
        });
        sheet.addRow(QStringLiteral("Compare off / on"), [&](int) -> QWidget * {
            auto *pair = new QWidget;
            auto *line = new QHBoxLayout(pair);
            line->setContentsMargins(0, 0, 0, 0);
            line->addWidget(new ThemeEditorCompareControl);
            auto *on = new ThemeEditorCompareControl;
            on->setComparing(true);
            line->addWidget(on);
            line->addStretch(1);
            return pair;
        });

        // The setters in this section do nothing, so its fields cannot change the values shared
        // with the rows above.
        auto *shortField = new EditorTextField({.get = [&] { return text; }, .set = [](QString) {}}, QStringLiteral("Name"), nullptr,
                                                 fields);
        auto *longField = new EditorNumericField({.get = [&] { return size; }, .set = [](double) {}}, {8, 24}, 0.5,
                                                 QStringLiteral("Size"), 70, nullptr, fields);
        QWidget *section = themeInspector::section(
            QStringLiteral("Typography"), QStringLiteral("How the capsule's and the panel's text is set."),
            themeInspector::group(QStringLiteral("Capsule text"),
                                  {themeInspector::row(QStringLiteral("Name"), {shortField}),
                                   themeInspector::row(QStringLiteral("A label too long for the column"), {longField}),
                                   themeInspector::row(QStringLiteral("Border"),
                                                       {themeInspector::borderEnabledSwitch({.get = [] { return true; }, .set = [](bool) {}})})}));
        section->setFixedWidth(380);
        // Placed straight into the grid below the last row, across the title column and the four
        // looks. It bypasses addRow, so show() neither hovers nor disables it.
        sheet.grid->addWidget(section, sheet.grid->rowCount(), 0, 1, 5);

        sheet.show();
        // The rest, hovered and disabled columns show no focus.
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        QCoreApplication::processEvents();
        QImage picture = sheet.sheet.grab().toImage();
        // Stops before a painter is opened on an empty image.
        ASSERT_FALSE(picture.isNull());
        // Only one control holds the focus at a time: each focused one is grabbed in turn and laid
        // over the sheet where it stands.
        QPainter painter(&picture);
        painter.scale(1 / picture.devicePixelRatio(), 1 / picture.devicePixelRatio());
        // The sheet was given this same palette, so its highlight is the colour a focused border
        // is expected to have.
        const QColor accent = appearance.palette.color(QPalette::Active, QPalette::Highlight);
        for (QLineEdit *field : focusedFields) {
            field->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            // The frame is painted by the line edit's parent, so that is what gets grabbed and
            // sampled.
            QWidget *box = field->parentWidget();
            const QImage look = box->grab().toImage();
            // Samples the middle of the left edge, away from the corners: a grab 28 pixels high is
            // read at (0, 14).
            const QColor border = look.pixelColor(0, look.height() / 2);
            // Adds up the differences of the three channels. A border off by 4 in each gives 12
            // and passes; 5, 4 and 4 give 13 and fail. The check doesn't stop the test, so the
            // picture is still saved for a look.
            EXPECT_LE(std::abs(border.red() - accent.red()) + std::abs(border.green() - accent.green())
                          + std::abs(border.blue() - accent.blue()),
                      12)
                << appearance.name << " " << border.name().toStdString();
            painter.drawImage(box->mapTo(&sheet.sheet, QPoint()) * picture.devicePixelRatio(), look);
        }
        // Set by the Select row's maker for column 3, so that row must have been added before this
        // point.
        focusedOther->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        painter.drawImage(focusedOther->mapTo(&sheet.sheet, QPoint()) * picture.devicePixelRatio(), focusedOther->grab().toImage());
        // Ends painting on the picture before it is written to disk.
        painter.end();
        EXPECT_TRUE(picture.save(controlsScreenshotPath(QStringLiteral("theme-editor-controls-") + QLatin1String(appearance.name))));
    }
}

} // namespace
