/*
 * Builds the waveform's inspector fields over the shared draft and works out the ranges the two
 * bar heights may take. Each field gets a binding that reads and writes one value of the draft's
 * definition, so the section holds no copy of the values. The height ranges depend on each other's
 * stored value and on the capsule's size and insets. They are computed once for the constructor
 * and again on each definitionChanged of the draft.
 */
#include "theme_editor/inspectors/ThemeWaveformSection.h"

#include "core/LanguageManager.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/inspectors/ThemeColorReferenceEditor.h"
#include "theme_editor/inspectors/ThemeDefinitionBinding.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {

constexpr int kWaveformFieldWidth = 60;

} // namespace

// The result is negative when the insets add up to more than the height; maximumBarHeight absorbs
// that. A height of 40 with insets of 8 and 8 gives 24.
double waveformRanges::capsuleInnerHeight(const ThemeDefinition &definition)
{
    return definition.capsuleSize.height - definition.capsule.contentInsets.top -
           definition.capsule.contentInsets.bottom;
}

// A maximum of 20 gives 1 to 8, a maximum of 6 gives 1 to 5.5. With a maximum of 1.2 the outer max
// lifts the upper end from 0.7 to 1, so the range shrinks to one value but never inverts.
EditorNumericField::Range waveformRanges::minimumBarHeight(const ThemeDefinition &definition)
{
    return {.lower = 1, .upper = std::max(1.0, std::min(8.0, definition.waveform.maximumBarHeight - 0.5))};
}

// With a minimum of 4 and an inner height of 24 the range is 12 to 24. With a stored minimum of
// 40, lowest is 40.5 but highest stops at 32; the last min then pulls the lower end down to 32, so
// lower never exceeds upper.
EditorNumericField::Range waveformRanges::maximumBarHeight(const ThemeDefinition &definition)
{
    const double lowest = std::max(12.0, definition.waveform.minimumBarHeight + 0.5);
    const double highest = std::min(32.0, std::max(capsuleInnerHeight(definition), lowest));
    return {.lower = std::min(lowest, highest), .upper = highest};
}

ThemeWaveformSection::ThemeWaveformSection(ThemeInspectorContext context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("theme-waveform-section"));
    ThemeEditorDraft &draft = m_context.draft;
    const ThemeDefinition &definition = draft.definition();
    // Captures by reference, so it may only be called while the constructor runs. The label key
    // names the field itself; the visible row label is looked up again from the same key below.
    const auto numeric = [&](const char *labelKey, ThemeEditorBinding<double> value, EditorNumericField::Range range,
                             double step) {
        auto *field = new EditorNumericField(std::move(value), range, step, localizedString(QString::fromLatin1(labelKey)),
                                             kWaveformFieldWidth, &draft, m_context.fields());
        return field;
    };

    m_color = new ThemeColorReferenceEditor(
        localizedString(QStringLiteral("theme.editor.waveform_color")),
        colorKeyPath(draft, QStringLiteral("waveform.color"), [](auto &d) -> auto & { return d.waveform.color; }),
        m_context);
    // The count is whole: the field's value is rounded, halves away from zero.
    const auto count = definitionBinding<qint64>(draft, [](auto &d) -> auto & { return d.waveform.barCount; });
    // Adapts the whole-number binding to the field's double. The getter and setter are copied into
    // the lambdas because count is a local that ends with the constructor.
    m_count = numeric("theme.editor.count",
                      {.get = [get = count.get] { return double(get()); },
                       .set = [set = count.set](double value) { set(qint64(std::round(value))); }},
                      {.lower = 3, .upper = 12}, 1);
    m_width = numeric("theme.editor.width",
                      definitionBinding<double>(draft, [](auto &d) -> auto & { return d.waveform.barWidth; }),
                      {.lower = 2, .upper = 10}, 0.5);
    m_spacing = numeric("theme.editor.spacing",
                        definitionBinding<double>(draft, [](auto &d) -> auto & { return d.waveform.barSpacing; }),
                        {.lower = 1, .upper = 10}, 0.5);
    m_minimumHeight =
        numeric("theme.editor.minimum_height",
                definitionBinding<double>(draft, [](auto &d) -> auto & { return d.waveform.minimumBarHeight; }),
                waveformRanges::minimumBarHeight(definition), 0.5);
    m_maximumHeight =
        numeric("theme.editor.maximum_height",
                definitionBinding<double>(draft, [](auto &d) -> auto & { return d.waveform.maximumBarHeight; }),
                waveformRanges::maximumBarHeight(definition), 0.5);

    auto *rows = new QWidget;
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_color);
    const std::pair<const char *, EditorNumericField *> fieldRows[] = {
        {"theme.editor.count", m_count},
        {"theme.editor.width", m_width},
        {"theme.editor.spacing", m_spacing},
        {"theme.editor.minimum_height", m_minimumHeight},
        {"theme.editor.maximum_height", m_maximumHeight},
    };
    for (const auto &[labelKey, field] : fieldRows)
        column->addWidget(themeInspector::row(localizedString(QString::fromLatin1(labelKey)), {field}));

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    const QString title = localizedString(QStringLiteral("theme.editor.waveform"));
    QWidget *section = themeInspector::section(title, localizedString(QStringLiteral("theme.editor.waveform_help")), rows);
    section->setObjectName(QStringLiteral("theme-editor-section"));
    section->setAccessibleName(title);
    stack->addWidget(section);

    // Connected last, because updateRanges uses both height fields.
    connect(&draft, &ThemeEditorDraft::definitionChanged, this, &ThemeWaveformSection::updateRanges);
}

// Both ranges are set on any change, since an edit elsewhere can move them: when larger insets cut
// the inner height from 24 to 18, the maximum's upper end drops from 24 to 18.
void ThemeWaveformSection::updateRanges()
{
    const ThemeDefinition &definition = m_context.draft.definition();
    m_minimumHeight->setRange(waveformRanges::minimumBarHeight(definition));
    m_maximumHeight->setRange(waveformRanges::maximumBarHeight(definition));
}

} // namespace talvenor
