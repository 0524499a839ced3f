/*
 * Builds a drop-down for the weight part of a text style by wrapping the style's binding in one
 * whose values are weights cast to int and held in a QVariant.
 */
#include "theme_editor/inspectors/ThemeFontWeightSelect.h"

#include "core/LanguageManager.h"
#include "theme_editor/controls/EditorSelect.h"
#include "theme_editor/document/ThemeEditorDraft.h"

namespace talvenor {

namespace {

constexpr int kWeightSelectWidth = 88;

} // namespace

EditorSelect *themeFontWeightSelect(ThemeEditorDraft &draft, ThemeEditorBinding<ThemeTextStyle> style,
                                    const ThemeEditorFieldContext &fields, QWidget *parent)
{
    QList<QVariant> values;
    for (ThemeFontWeight weight : kThemeFontWeightTable.allCases())
        values.append(int(weight));
    ThemeEditorBinding<QVariant> selection{
        .get = [read = style.get] { return QVariant(int(read().weight)); },
        .set =
            [style](const QVariant &value) {
                // The binding carries the whole style, so it is read afresh at each choice; a copy
                // kept from earlier would write back outdated values of the other fields.
                ThemeTextStyle changed = style.get();
                changed.weight = ThemeFontWeight(value.toInt());
                style.set(changed);
            },
    };
    const auto title = [](const QVariant &value) {
        return localizedString(QStringLiteral("theme.editor.weight.") +
                               kThemeFontWeightTable.text(ThemeFontWeight(value.toInt())));
    };
    auto *select = new EditorSelect(std::move(selection), values, title,
                                    localizedString(QStringLiteral("theme.editor.weight")), kWeightSelectWidth,
                                    fields, parent);
    select->setObjectName(QStringLiteral("theme-font-weight-select"));
    // With select as the receiver, Qt drops the connection when the select is destroyed.
    QObject::connect(&draft, &ThemeEditorDraft::definitionChanged, select, &EditorSelect::refresh);
    return select;
}

} // namespace talvenor
