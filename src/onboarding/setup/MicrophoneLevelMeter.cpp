/*
 * Draws the microphone level as a row of capsules and reports the same value to screen readers. A
 * caller hands over a segment count; the setter bounds it, stores it, schedules a repaint and,
 * when accessibility is in use, announces the change. Painting and the accessible object both read
 * that one stored count, so what is seen and what is spoken agree.
 */
#include "onboarding/setup/MicrophoneLevelMeter.h"

#include "core/LanguageManager.h"
#include "ui/AppPalette.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>

namespace talvenor {
namespace {

// A screen reader hears the meter as a bar whose value is the count of lit segments.
class MicrophoneLevelMeterAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit MicrophoneLevelMeterAccessible(MicrophoneLevelMeter *meter)
        : QAccessibleWidget(meter, QAccessible::ProgressBar)
    {
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The base class does not offer the value interface, so without this branch Qt would not
        // find the value methods.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return static_cast<MicrophoneLevelMeter *>(widget())->litSegmentCount(); }
    void setCurrentValue(const QVariant &) override {} // the level is the microphone's to set
    QVariant maximumValue() const override { return MicrophoneLevelMeter::kSegmentCount; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

// Qt asks a factory about other widgets too; a null answer leaves those to the remaining
// factories. The type check comes before the cast.
QAccessibleInterface *levelMeterAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(MicrophoneLevelMeter::staticMetaObject.className()) && object && object->isWidgetType())
        return new MicrophoneLevelMeterAccessible(static_cast<MicrophoneLevelMeter *>(object));
    return nullptr;
}

} // namespace

MicrophoneLevelMeter::MicrophoneLevelMeter(QWidget *parent)
    : QWidget(parent)
{
    // A function-local static runs the installation once, with the first meter, however many
    // follow.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(levelMeterAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("microphone-level-meter"));
    setAccessibleName(localizedString("onboarding.microphone.level_meter"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MicrophoneLevelMeter::setLitSegmentCount(int count)
{
    // Out-of-range counts saturate: 20 becomes 16, and if 16 are already lit nothing is repainted
    // or announced.
    count = std::clamp(count, 0, kSegmentCount);
    if (count == m_lit)
        return;
    m_lit = count;
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, m_lit);
        QAccessible::updateAccessibility(&event);
    }
}

QSize MicrophoneLevelMeter::sizeHint() const
{
    return {320, 70};
}

QSize MicrophoneLevelMeter::minimumSizeHint() const
{
    // Four pixels per segment plus the gaps: 16 * 4 + 15 * 5 = 139 wide.
    return {kSegmentCount * 4 + (kSegmentCount - 1) * kSpacing, 70};
}

void MicrophoneLevelMeter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The width left after the 15 gaps, shared in fractions so that the row fills the widget: at
    // 320 wide, (320 - 75) / 16 = 15.3125.
    const qreal segmentWidth = (width() - (kSegmentCount - 1) * kSpacing) / qreal(kSegmentCount);
    const qreal top = (height() - kSegmentHeight) / 2.0;
    const QColor unlit(128, 128, 128, 46);
    for (int index = 0; index < kSegmentCount; ++index) {
        const QRectF segment(index * (segmentWidth + kSpacing), top, segmentWidth, kSegmentHeight);
        painter.setBrush(index < m_lit ? appPalette::brandSelection() : unlit);
        const qreal radius = std::min(segment.width(), segment.height()) / 2;
        painter.drawRoundedRect(segment, radius, radius);
    }
}

} // namespace talvenor
