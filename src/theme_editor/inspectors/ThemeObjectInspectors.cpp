/*
 * Builds the inspector controls for one selected theme object. sectionContent creates a
 * ThemeInspectorSectionBody, lets a builder chosen by object fill a column of rows, places that
 * column in the body and refreshes it at the end. The builders reach into ThemeDefinition through
 * pointers to members and generic lambdas, so one builder serves both surfaces and another both
 * buttons. Edits go to the shared ThemeEditorDraft, while visibility and ranges that depend on
 * other values are registered with onRefresh during building and applied when the body refreshes.
 */
#include "theme_editor/inspectors/ThemeObjectInspectors.h"

#include "core/LanguageManager.h"
#include "theme_editor/controls/ThemeEditorSymbols.h"
#include "theme_editor/controls/EditorNumericField.h"
#include "theme_editor/controls/EditorSelect.h"
#include "theme_editor/controls/HalfPointNumericControl.h"
#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/inspectors/ThemeFontWeightSelect.h"
#include "theme_editor/inspectors/ThemeImageLayerInspector.h"
#include "theme_editor/inspectors/ThemeInspectorGeometry.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace talvenor {

namespace {

namespace geometry = themeInspectorGeometry;
namespace rows = themeInspectorRows;
using O = ThemeEditorObject;

// Range of both border width fields, the buttons' and the surfaces'. It starts at one 0.5 step
// instead of 0, so a border is turned off by its switch and not by its width.
constexpr double kMinimumBorderWidth = 0.5;
constexpr double kMaximumBorderWidth = 8;

QString text(const char *key)
{
    // The key is read as Latin-1, so callers pass plain ASCII literals.
    return localizedString(QString::fromLatin1(key));
}

// A column of blocks, 8 pt apart.
QWidget *column(const QList<QWidget *> &blocks, int spacing = 8)
{
    auto *stackWidget = new QWidget;
    auto *stack = new QVBoxLayout(stackWidget);
    // Columns are nested, for example a shownWhile group inside buttonRows inside the body. The
    // style's default margins would indent the rows further at each level.
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(spacing);
    // addWidget makes each block a child of stackWidget, so the blocks are deleted together with
    // the column.
    for (QWidget *block : blocks)
        stack->addWidget(block);
    // The column has no parent yet. The caller has to place it in a layout, which then takes it
    // over.
    return stackWidget;
}

QWidget *numericRow(ThemeInspectorSectionBody &body, const QString &label, ThemeEditorBinding<double> value,
                    EditorNumericField::Range range, double step, const QString &objectName)
{
    EditorNumericField *field = rows::numericField(body, label, std::move(value), range, step);
    // The name is set on the field and not on the row around it, so a lookup by object name finds
    // the control that is edited.
    field->setObjectName(objectName);
    return themeInspector::row(label, {field});
}

// The colour and overlay rows of one colour reference; `key` names the reference's place in the
// definition, under which the overlay memory keeps it.
template<typename Field>
QWidget *colourGroup(ThemeInspectorSectionBody &body, const char *labelKey, const QString &key, Field field)
{
    // `field` must return a reference to the same place that `key` names, as nothing here compares
    // the two. The callers' lambdas take `auto &` and return `auto &`, so the same lambda fits a
    // const definition for reading and a mutable one for writing.
    auto *editor = new ThemeColorReferenceEditor(text(labelKey), colorKeyPath(body.draft(), key, std::move(field)),
                                                 body.context().inspector);
    // Gives names such as "colour-capsule.content".
    editor->setObjectName(QStringLiteral("colour-") + key);
    return editor;
}

// Rows shown only while `isShown` holds for the current definition.
QWidget *shownWhile(ThemeInspectorSectionBody &body, const QList<QWidget *> &blocks,
                    std::function<bool(const ThemeDefinition &)> isShown)
{
    // The blocks get a column of their own so that a single setVisible call hides them together
    // and the surrounding layout closes the gap.
    QWidget *group = column(blocks);
    // The condition is registered here and not evaluated, since the group still has no parent. The
    // predicate is moved into the callback, which keeps it for as long as the callback exists.
    body.onRefresh([group, &draft = body.draft(), isShown = std::move(isShown)] {
        group->setVisible(isShown(draft.definition()));
    });
    return group;
}

QWidget *sharedFontButton(ThemeInspectorSectionBody &body)
{
    // The icon takes its colour from the body's palette at the moment the button is built.
    QWidget *button = rows::button(body, text("theme.editor.shared_font"),
                                   themeEditorSymbols::icon(QStringLiteral("arrow.up.right"),
                                                            body.palette().color(QPalette::ButtonText)),
                                   body.context().showSharedFont);
    button->setObjectName(QStringLiteral("shared-font"));
    // With Maximum the button grows no wider than its size hint. Otherwise the column layout could
    // stretch it over the full width.
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// A button that selects another object as its row in the object tree would.
QWidget *selectButton(ThemeInspectorSectionBody &body, const char *key, ThemeEditorObject object)
{
    // The callback is copied out of the context into the click handler, so a later click does not
    // depend on the context object.
    QWidget *button = rows::button(body, text(key), QIcon(), [select = body.context().selectObject, object] { select(object); });
    button->setObjectName(QStringLiteral("select-") + kThemeEditorObjectTable.text(object));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// Size and weight of a text style.
QWidget *fontRows(ThemeInspectorSectionBody &body, themeObjectInspectors::TextStyleMember style, double lower,
                  double upper)
{
    ThemeEditorDraft &draft = body.draft();
    // Size and weight belong to the same ThemeTextStyle. The size field binds only its pointSize,
    // whereas the weight select below is given a binding to the whole style.
    EditorNumericField *size = themeObjectInspectors::fontSizeField(body, style, lower, upper, text("theme.editor.font"));
    EditorSelect *weight = themeFontWeightSelect(
        draft, definitionBinding<ThemeTextStyle>(draft, [style](auto &d) -> auto & { return d.typography.*style; }),
        body.context().inspector.fields());
    weight->setObjectName(QStringLiteral("font-weight"));
    return column({themeInspector::row(text("theme.editor.font_size"), {size}),
                   themeInspector::row(text("theme.editor.weight"), {weight})});
}

// Rows for the capsule, cancel and result texts: colour, font and the way to the shared font.
// Cancel text and capsule text differ only in their colour. Both edit typography.capsuleText, so a
// size or weight set for one also changes the other.
QWidget *textObjectRows(ThemeInspectorSectionBody &body, ThemeEditorObject object)
{
    switch (object) {
    case O::resultText:
        return column({colourGroup(body, "theme.editor.content", QStringLiteral("resultPanel.content"),
                                   [](auto &d) -> auto & { return d.resultPanel.content; }),
                       fontRows(body, &ThemeTypography::resultBody, 10, 24), sharedFontButton(body)});
    case O::cancelText:
        return column({colourGroup(body, "theme.editor.content", QStringLiteral("feedback.dangerContent"),
                                   [](auto &d) -> auto & { return d.feedback.dangerContent; }),
                       fontRows(body, &ThemeTypography::capsuleText, 8, 24), sharedFontButton(body)});
    // Serves O::capsuleText, the one text object that sectionContent sends here without a case of
    // its own.
    default:
        return column({colourGroup(body, "theme.editor.content", QStringLiteral("capsule.content"),
                                   [](auto &d) -> auto & { return d.capsule.content; }),
                       fontRows(body, &ThemeTypography::capsuleText, 8, 24), sharedFontButton(body)});
    }
}

QWidget *indicatorRows(ThemeInspectorSectionBody &body, ThemeEditorObject object)
{
    if (object == O::resultIndicator)
        return column({colourGroup(body, "theme.editor.content", QStringLiteral("resultPanel.content"),
                                   [](auto &d) -> auto & { return d.resultPanel.content; })});
    QList<QWidget *> blocks{colourGroup(body, "theme.editor.content", QStringLiteral("capsule.content"),
                                        [](auto &d) -> auto & { return d.capsule.content; })};
    // The queue indicator also offers the capsule's background colour. It is the field shown in
    // the capsule's background group, under the same key.
    if (object == O::queueIndicator)
        blocks.append(colourGroup(body, "theme.editor.background", QStringLiteral("capsule.background.color"),
                                  [](auto &d) -> auto & { return d.capsule.background.color; }));
    return column(blocks);
}

// One colour of the feedback styles for each state object. Progress additionally gets the picker
// for its style, which is stored with the capsule and not with the feedback colours.
QWidget *stateColorRows(ThemeInspectorSectionBody &body, ThemeEditorObject object)
{
    QList<QWidget *> blocks;
    switch (object) {
    case O::progress:
        blocks.append(colourGroup(body, "theme.editor.color", QStringLiteral("feedback.progress"),
                                  [](auto &d) -> auto & { return d.feedback.progress; }));
        blocks.append(themeInspector::row(text("theme.editor.progress"), {themeObjectInspectors::progressStylePicker(body)}));
        break;
    case O::success:
        blocks.append(colourGroup(body, "theme.editor.color", QStringLiteral("feedback.successIndicator"),
                                  [](auto &d) -> auto & { return d.feedback.successIndicator; }));
        break;
    case O::warning:
        blocks.append(colourGroup(body, "theme.editor.color", QStringLiteral("feedback.warningIndicator"),
                                  [](auto &d) -> auto & { return d.feedback.warningIndicator; }));
        break;
    // sectionContent sends O::cancelBackground here. Any further object routed to this function
    // without its own case would also edit dangerBackground.
    default:
        blocks.append(colourGroup(body, "theme.editor.color", QStringLiteral("feedback.dangerBackground"),
                                  [](auto &d) -> auto & { return d.feedback.dangerBackground; }));
        break;
    }
    return column(blocks);
}

// Only the three colours belong to the button given by `colours`. The font, the border switch and
// the border width are stored once for both buttons, so changing them in the section of the
// primary button changes the secondary one too.
QWidget *buttonRows(ThemeInspectorSectionBody &body, themeObjectInspectors::ActionColorsMember colours)
{
    ThemeEditorDraft &draft = body.draft();
    // Prefix of the keys for this button's colours. For the secondary member it is
    // "actions.secondary", which makes the border key "actions.secondary.border".
    const QString path = QStringLiteral("actions.")
        + (colours == &ThemeActionColorStyles::primary ? QStringLiteral("primary") : QStringLiteral("secondary"));
    QList<QWidget *> blocks{
        colourGroup(body, "theme.editor.content", path + QStringLiteral(".content"),
                    [colours](auto &d) -> auto & { return (d.actions.*colours).content; }),
        colourGroup(body, "theme.editor.background", path + QStringLiteral(".background"),
                    [colours](auto &d) -> auto & { return (d.actions.*colours).background; }),
        fontRows(body, &ThemeTypography::resultAction, 9, 18),
        sharedFontButton(body),
    };
    // This switch is created without the section body, so its refresh has to be registered by hand
    // below. Without that it would not follow changes of the draft made elsewhere, such as in the
    // other button's section.
    auto *toggle = themeInspector::borderEnabledSwitch(
        definitionBinding<bool>(draft, [](auto &d) -> auto & { return d.actions.borderEnabled; }));
    toggle->setObjectName(QStringLiteral("button-border-enabled"));
    body.onRefresh([toggle, &draft] { toggle->setChecked(draft.definition().actions.borderEnabled); });
    blocks.append(themeInspector::row(text("theme.editor.border_enabled"), {toggle}));
    QWidget *border = colourGroup(body, "theme.editor.border", path + QStringLiteral(".border"),
                                  [colours](auto &d) -> auto & { return (d.actions.*colours).border; });
    QWidget *width = numericRow(body, text("theme.editor.border_width"),
                                definitionBinding<double>(draft, [](auto &d) -> auto & { return d.actions.borderWidth; }),
                                {kMinimumBorderWidth, kMaximumBorderWidth}, 0.5, QStringLiteral("button-border-width"));
    // Only the colour and width rows are hidden while the border is off. Their values stay in the
    // definition and show again when it is switched on.
    blocks.append(shownWhile(body, {border, width}, [](const ThemeDefinition &d) { return d.actions.borderEnabled; }));
    return column(blocks);
}

QWidget *imageObjectRows(ThemeInspectorSectionBody &body, ThemeAssetRole role)
{
    return themeImageLayerInspector::rows(body, role);
}

// Maps the four image layer objects to the asset role that holds their picture. Any other object
// gives nullopt.
std::optional<ThemeAssetRole> roleOfImageObject(ThemeEditorObject object)
{
    switch (object) {
    case O::capsuleBackgroundImage:
        return ThemeAssetRole::capsuleBackground;
    case O::capsuleForegroundImage:
        return ThemeAssetRole::capsuleForeground;
    case O::resultBackgroundImage:
        return ThemeAssetRole::panelBackground;
    case O::resultForegroundImage:
        return ThemeAssetRole::panelForeground;
    default:
        return std::nullopt;
    }
}

} // namespace

// Returns a widget without a parent, which the caller takes over, or nullptr for an object that
// gets no content here.
QWidget *themeObjectInspectors::sectionContent(ThemeEditorObject object, const ThemeObjectSectionContext &context)
{
    // The body comes first because the builders register their refresh callbacks with it and read
    // the draft and context through it.
    auto *body = new ThemeInspectorSectionBody(context);
    body->setObjectName(QStringLiteral("theme-editor-section-content"));
    QWidget *content = nullptr;
    // There is no default label, so a compiler that checks switches over enums can report an
    // object that was added without a case.
    switch (object) {
    case O::capsule:
        content = surfaceStyleGroups(*body, &ThemeDefinition::capsule);
        break;
    case O::result:
        content = surfaceStyleGroups(*body, &ThemeDefinition::resultPanel);
        break;
    case O::capsuleText:
    case O::cancelText:
    case O::resultText:
        content = textObjectRows(*body, object);
        break;
    case O::progress:
    case O::success:
    case O::warning:
    case O::cancelBackground:
        content = stateColorRows(*body, object);
        break;
    case O::primaryButton:
        content = buttonRows(*body, &ThemeActionColorStyles::primary);
        break;
    case O::secondaryButton:
        content = buttonRows(*body, &ThemeActionColorStyles::secondary);
        break;
    case O::capsuleBackgroundImage:
    case O::capsuleForegroundImage:
    case O::resultBackgroundImage:
    case O::resultForegroundImage:
        // The optional is dereferenced unchecked. That holds because the four labels above are
        // exactly the objects roleOfImageObject maps, so a new image object has to be added in
        // both places.
        content = imageObjectRows(*body, *roleOfImageObject(object));
        break;
    case O::capsuleIndicator:
    case O::queueIndicator:
    case O::resultIndicator:
        content = indicatorRows(*body, object);
        break;
    // The waveform gets no rows. `content` stays null and the function returns nullptr below.
    case O::waveform:
        break;
    }
    // No builder ran in this case, so the empty body is all there is to free.
    if (!content) {
        delete body;
        return nullptr;
    }
    // The layout makes the finished column a child of the body, so deleting the body deletes every
    // row with it.
    auto *stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(content);
    // Only now: a row shown while it still stood alone would open as a window of its own.
    body->refresh();
    return body;
}

// `surface` selects the capsule or the result panel within the definition. The bindings, overlay
// keys and image targets below all have to refer to that same surface.
QWidget *themeObjectInspectors::surfaceStyleGroups(ThemeInspectorSectionBody &body, SurfaceMember surface)
{
    // `draft` is itself a reference, so the lambdas that capture it with [&draft] refer to the
    // draft object and stay valid after this function has returned.
    ThemeEditorDraft &draft = body.draft();
    // Every surface other than the capsule is treated as the result panel, in the keys as well as
    // in the image objects selected.
    const bool isCapsule = surface == &ThemeDefinition::capsule;

    // Border.
    const QString borderLabel = text("theme.editor.border_enabled");
    auto *borderSwitch = rows::boundSwitch(
        body, borderLabel,
        definitionBinding<bool>(draft, [surface](auto &d) -> auto & { return (d.*surface).borderEnabled; }));
    borderSwitch->setObjectName(QStringLiteral("surface-border-enabled"));
    QWidget *borderWidth = numericRow(
        body, text("theme.editor.border_width"),
        definitionBinding<double>(draft, [surface](auto &d) -> auto & { return (d.*surface).borderWidth; }),
        {kMinimumBorderWidth, kMaximumBorderWidth}, 0.5, QStringLiteral("surface-border-width"));
    // Start of the overlay memory keys. The capsule gives "capsule.border" and
    // "capsule.background.color". The second is also the key used for the queue indicator, so both
    // places share one remembered overlay.
    const QString path = isCapsule ? QStringLiteral("capsule") : QStringLiteral("resultPanel");
    QWidget *borderColour = colourGroup(body, "theme.editor.border", path + QStringLiteral(".border"),
                                        [surface](auto &d) -> auto & { return (d.*surface).border; });
    // The switch stays outside the shownWhile group. Inside it, a border that was turned off would
    // hide the control needed to turn it on again.
    QWidget *border = themeInspector::group(
        text("theme.editor.border"),
        {themeInspector::row(borderLabel, {borderSwitch}),
         shownWhile(body, {borderColour, borderWidth}, [surface](const ThemeDefinition &d) { return (d.*surface).borderEnabled; })});

    // Background.
    const QString underLabel = text("theme.editor.use_background_color");
    // Unlike the border switch, this one hides nothing: the colour rows of the group stay visible
    // and editable whatever its state.
    auto *underImage = rows::boundSwitch(body, underLabel, definitionBinding<bool>(draft, [surface](auto &d) -> auto & {
                                             return (d.*surface).background.usesColorUnderImage;
                                         }));
    underImage->setObjectName(QStringLiteral("surface-uses-colour"));
    QWidget *background = themeInspector::group(
        text("theme.editor.background"),
        {colourGroup(body, "theme.editor.background", path + QStringLiteral(".background.color"),
                     [surface](auto &d) -> auto & { return (d.*surface).background.color; }),
         themeInspector::row(underLabel, {underImage}),
         selectButton(body, "theme.editor.image", isCapsule ? O::capsuleBackgroundImage : O::resultBackgroundImage)});

    QWidget *layout = themeInspector::group(text("theme.editor.layout"), surfaceGeometryRows(body, surface));
    // The foreground image has no group of its own on a surface. The button leads to the image
    // object, whose section holds the layer's rows.
    QWidget *foreground =
        selectButton(body, "theme.editor.foreground", isCapsule ? O::capsuleForegroundImage : O::resultForegroundImage);
    return column({border, background, layout, foreground});
}

// Returns the rows from top to bottom: four for the capsule and two for the result panel, which
// has no size rows. They have no parent until the caller puts them in a group.
QList<QWidget *> themeObjectInspectors::surfaceGeometryRows(ThemeInspectorSectionBody &body, SurfaceMember surface)
{
    ThemeEditorDraft &draft = body.draft();
    const bool isCapsule = surface == &ThemeDefinition::capsule;
    QList<QWidget *> result;

    // One size change is one change of the definition, so one undo step.
    const auto resize = [&draft](std::optional<double> width, std::optional<double> height) {
        // A nullopt argument means that no new value is given for that dimension. Both size fields
        // go through this call, so a width or height is not written to the draft without the
        // capsule geometry being applied.
        draft.setDefinition(geometry::applyCapsuleGeometry(draft.definition(), width, height));
    };
    if (isCapsule) {
        // The setters copy `resize`, because the local is gone by the time a field is edited. The
        // copy holds just the reference to the draft.
        result.append(numericRow(body, text("theme.editor.capsule_width"),
                                 {.get = [&draft] { return draft.definition().capsuleSize.width; },
                                  .set = [resize](double width) { resize(width, std::nullopt); }},
                                 {geometry::kMinimumCapsuleWidth, geometry::kMaximumCapsuleWidth}, 0.5,
                                 QStringLiteral("capsule-width")));
        result.append(numericRow(body, text("theme.editor.capsule_height"),
                                 {.get = [&draft] { return draft.definition().capsuleSize.height; },
                                  .set = [resize](double height) { resize(std::nullopt, height); }},
                                 {geometry::kMinimumCapsuleHeight, geometry::kMaximumCapsuleHeight}, 0.5,
                                 QStringLiteral("capsule-height")));
    }

    // Content insets: top, leading on the first line, bottom, trailing on the second.
    struct Inset {
        const char *labelKey;
        // Becomes the object name of the control.
        const char *name;
        // Pointer to the edge this entry edits, which lets one loop build all four controls.
        double ThemeInsets::*member;
    };
    // The order decides the place in the grid, and the loop below counts exactly these four
    // entries.
    const Inset insets[] = {{"theme.editor.top_short", "inset-top", &ThemeInsets::top},
                            {"theme.editor.leading_short", "inset-leading", &ThemeInsets::leading},
                            {"theme.editor.bottom_short", "inset-bottom", &ThemeInsets::bottom},
                            {"theme.editor.trailing_short", "inset-trailing", &ThemeInsets::trailing}};
    auto *grid = new QWidget;
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(6);
    // Keeps each control with its edge, so that the refresh callback can pick the matching bound
    // for it.
    QList<std::pair<HalfPointNumericControl *, double ThemeInsets::*>> insetControls;
    for (int index = 0; index < 4; ++index) {
        const Inset &inset = insets[index];
        // The member pointer is copied into both closures, because `inset` refers to an array that
        // ends with this function.
        const ThemeEditorBinding<double> value{
            .get = [&draft, surface, member = inset.member] { return (draft.definition().*surface).contentInsets.*member; },
            .set =
                [&draft, surface, member = inset.member, isCapsule](double stored) {
                    // Works on a copy, so the new inset and any geometry that follows from it
                    // reach the draft in a single setDefinition call.
                    ThemeDefinition definition = draft.definition();
                    (definition.*surface).contentInsets.*member = stored;
                    // A changed inset passes through the capsule geometry as well, with no new
                    // width or height requested. The result panel has no such step and stores the
                    // inset as given.
                    if (isCapsule)
                        definition = geometry::applyCapsuleGeometry(std::move(definition), std::nullopt, std::nullopt);
                    draft.setDefinition(std::move(definition));
                }};
        // The control starts with the widest range. The refresh callback below replaces the upper
        // end with the bound for the current definition.
        auto *control = new HalfPointNumericControl(text(inset.labelKey), value, {0, geometry::kMaximumInset}, &draft,
                                                    body.context().inspector.fields());
        control->setObjectName(QString::fromLatin1(inset.name));
        // Two controls to a line: index 1 (leading) goes to row 0, column 1, and index 2 (bottom)
        // to row 1, column 0, under top.
        cells->addWidget(control, index / 2, index % 2, Qt::AlignCenter);
        insetControls.append({control, inset.member});
    }
    // The bounds are worked out from all four insets and the room in the definition, so editing
    // one inset can move the limits of the others. That is why each refresh sets the range of
    // every control and not just of the edited one.
    body.onRefresh([insetControls, &draft, surface, isCapsule] {
        const ThemeDefinition &definition = draft.definition();
        const ThemeInsets bounds = geometry::insetUpperBounds((definition.*surface).contentInsets,
                                                              geometry::insetRoom(definition, isCapsule));
        for (const auto &[control, member] : insetControls)
            control->setRange({0, bounds.*member});
    });
    QWidget *insetRow = themeInspector::row(text("theme.editor.content_insets"), {grid});
    // Label and fields meet at their tops: the label stands beside the first line of fields.
    if (auto *caption = insetRow->findChild<QLabel *>()) {
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        caption->setContentsMargins(0, 6, 0, 0);
    }
    result.append(insetRow);

    auto *radius = rows::numericField(
        body, text("theme.editor.corner_radius"),
        definitionBinding<double>(draft, [surface](auto &d) -> auto & { return (d.*surface).cornerRadius; }),
        {0, geometry::cornerRadiusLimit(draft.definition(), isCapsule)}, 0.5);
    radius->setObjectName(QStringLiteral("corner-radius"));
    // The limit depends on the definition and can move when something else is edited, so the range
    // given at construction is renewed on each refresh.
    body.onRefresh([radius, &draft, isCapsule] { radius->setRange({0, geometry::cornerRadiusLimit(draft.definition(), isCapsule)}); });
    result.append(themeInspector::row(text("theme.editor.corner_radius"), {radius}));
    return result;
}

// Used by fontRows for every text object and for the buttons, each with its own limits. The caller
// wraps the returned field in a row.
EditorNumericField *themeObjectInspectors::fontSizeField(ThemeInspectorSectionBody &body, TextStyleMember style,
                                                         double lower, double upper, const QString &accessibleName)
{
    auto *field = rows::numericField(body, accessibleName,
                                     definitionBinding<double>(body.draft(),
                                                               [style](auto &d) -> auto & {
                                                                   // The parentheses are needed: `.` binds tighter than
                                                                   // `.*`, so without them the compiler would look for
                                                                   // pointSize on the member pointer `style`.
                                                                   return (d.typography.*style).pointSize;
                                                               }),
                                     {lower, upper}, 0.5);
    field->setObjectName(QStringLiteral("font-size"));
    return field;
}

EditorSelect *themeObjectInspectors::progressStylePicker(ThemeInspectorSectionBody &body)
{
    ThemeEditorDraft &draft = body.draft();
    // The style travels as an int inside a QVariant. The getter, the setter, the option list and
    // the title function all have to use that same form, so that the current value can be matched
    // with an option.
    ThemeEditorBinding<QVariant> selection{
        .get = [&draft] { return QVariant::fromValue(int(draft.definition().capsule.progressStyle)); },
        .set =
            [&draft](QVariant value) {
                // The whole definition is copied, changed and set again, so the change goes
                // through setDefinition like the other edits here.
                ThemeDefinition definition = draft.definition();
                definition.capsule.progressStyle = ThemeProgressStyle(value.toInt());
                draft.setDefinition(std::move(definition));
            }};
    auto *picker = new EditorSelect(
        std::move(selection),
        {QVariant::fromValue(int(ThemeProgressStyle::maskedProgress)), QVariant::fromValue(int(ThemeProgressStyle::hiddenProgress))},
        [](const QVariant &value) { return progressStyleTitle(ThemeProgressStyle(value.toInt())); },
        text("theme.editor.progress"), 104, body.context().inspector.fields());
    picker->setObjectName(QStringLiteral("progress-style"));
    // The picker is built without the section body, so its refresh is registered here. This lets
    // it follow a style that was changed outside the picker.
    body.onRefresh([picker] { picker->refresh(); });
    return picker;
}

// Only maskedProgress has a title of its own; every other value is shown as hidden.
QString themeObjectInspectors::progressStyleTitle(ThemeProgressStyle style)
{
    return style == ThemeProgressStyle::maskedProgress ? text("theme.editor.masked_fill") : text("theme.editor.hidden");
}

} // namespace talvenor
