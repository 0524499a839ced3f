/*
 * Puts a right-aligned caption before a numeric field and rounds what the field writes to half
 * points. The wrapped setter and setRange share one range object, so a later range also governs
 * writes.
 */
#include "theme_editor/controls/HalfPointNumericControl.h"

#include <QHBoxLayout>
#include <QLabel>

#include <cmath>

namespace talvenor {

double HalfPointNumericControl::halfPointValue(double x, EditorNumericField::Range range)
{
    // Rounding comes before clamping, so a bound off the grid wins: 7.3 becomes 7.5, but with an
    // upper bound of 7.2 it ends as 7.2.
    const double half = std::isfinite(x) ? std::round(x * 2) / 2 : range.lower;
    // With crossed bounds the upper one wins, a case std::clamp leaves undefined.
    return std::min(std::max(half, range.lower), range.upper);
}

HalfPointNumericControl::HalfPointNumericControl(const QString &label, ThemeEditorBinding<double> value,
                                                 EditorNumericField::Range range, ThemeEditorDraft *draft,
                                                 const ThemeEditorFieldContext &fields, QWidget *parent)
    : QWidget(parent)
    , m_range(std::make_shared<EditorNumericField::Range>(range))
{
    auto *caption = new QLabel(label, this);
    QFont font = caption->font();
    font.setPixelSize(10);
    caption->setFont(font);
    caption->setForegroundRole(QPalette::PlaceholderText);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setFixedWidth(kCaptionWidth);

    auto set = [set = std::move(value.set), current = m_range](double x) { set(halfPointValue(x, *current)); };
    m_field = new EditorNumericField({.get = std::move(value.get), .set = std::move(set)}, range, 0.5, label,
                                     kFieldWidth, draft, fields, this);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption);
    layout->addWidget(m_field);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HalfPointNumericControl::setRange(EditorNumericField::Range range)
{
    *m_range = range;
    // The shared range serves the setter; the field is handed the new one separately.
    m_field->setRange(range);
}

} // namespace talvenor
