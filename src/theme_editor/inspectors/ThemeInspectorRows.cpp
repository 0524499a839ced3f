/*
 * Keeps a section's controls in step with the draft and the image importer, and builds the
 * switches, numeric fields and buttons that sections are made of. Signals from either source lead
 * to one refresh, which runs the stored callbacks in the order they were registered. A control
 * writes through its binding, and the draft's change signals bring the shown state up to date.
 */
#include "theme_editor/inspectors/ThemeInspectorRows.h"

#include "theme_editor/controls/ThemeEditorToggles.h"
#include "theme_editor/controls/ThemeInspectorBlocks.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/inspectors/ThemeImageImporter.h"

#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace talvenor {

ThemeInspectorSectionBody::ThemeInspectorSectionBody(const ThemeObjectSectionContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    ThemeEditorDraft &draft = m_context.inspector.draft;
    for (auto changed : {&ThemeEditorDraft::definitionChanged, &ThemeEditorDraft::assetsChanged,
                         &ThemeEditorDraft::assetNamesChanged})
        connect(&draft, changed, this, &ThemeInspectorSectionBody::refresh);
    connect(&m_context.images, &ThemeImageImporter::feedbackChanged, this, &ThemeInspectorSectionBody::refresh);
    connect(&m_context.images, &ThemeImageImporter::importingChanged, this, &ThemeInspectorSectionBody::refresh);
}

void ThemeInspectorSectionBody::onRefresh(std::function<void()> refresh)
{
    // Only stores the callback. Nothing runs until the next refresh(), so a finished section needs
    // one call to show its first values.
    m_refreshers.push_back(std::move(refresh));
}

void ThemeInspectorSectionBody::refresh()
{
    // A refresher must not register another one, since growing the vector would invalidate this
    // loop.
    for (const auto &refresher : m_refreshers)
        refresher();
}

ThemeEditorSwitch *themeInspectorRows::boundSwitch(ThemeInspectorSectionBody &body, const QString &label,
                                                   ThemeEditorBinding<bool> value)
{
    auto *toggle = new ThemeEditorSwitch(label);
    // Qt emits clicked for a press but not for setChecked(), so the refresher below can show the
    // value without writing it back.
    QObject::connect(toggle, &QAbstractButton::clicked, toggle, [set = value.set](bool isOn) { set(isOn); });
    // The raw pointer is used on every refresh, so the switch has to live as long as the body.
    body.onRefresh([toggle, get = value.get] { toggle->setChecked(get()); });
    return toggle;
}

EditorNumericField *themeInspectorRows::numericField(ThemeInspectorSectionBody &body, const QString &label,
                                                     ThemeEditorBinding<double> value,
                                                     EditorNumericField::Range range, double step, int width)
{
    return new EditorNumericField(std::move(value), range, step, label, width, &body.draft(),
                                  body.context().inspector.fields());
}

QWidget *themeInspectorRows::button(ThemeInspectorSectionBody &body, const QString &text, const QIcon &icon,
                                    std::function<void()> action)
{
    auto *pressable = new ThemeEditorButton(text, body.context().inspector.motion);
    pressable->setIcon(icon);
    // Queued: the action may replace the section this button stands in.
    QObject::connect(pressable, &QAbstractButton::clicked, pressable, [pressable, action = std::move(action)] {
        // With the button as context, the action is dropped if the button is deleted before the
        // event loop gets to it.
        QTimer::singleShot(0, pressable, action);
    });
    return pressable;
}

} // namespace talvenor
