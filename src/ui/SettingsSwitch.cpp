#include "ui/SettingsSwitch.h"

#include "ui/AppPalette.h"

#include <QComboBox>
#include <QPainter>
#include <QPainterPath>

namespace talvenor {

namespace {

constexpr QSize kSwitchSize{38, 22};

} // namespace

SettingsSwitch::SettingsSwitch(QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

QSize SettingsSwitch::sizeHint() const
{
    return kSwitchSize;
}

void SettingsSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(kSwitchSize)).translated(
        (width() - kSwitchSize.width()) / 2.0, (height() - kSwitchSize.height()) / 2.0);
    const qreal radius = track.height() / 2;
    QColor trackColour = isChecked() ? appPalette::brandSelection() : palette().color(QPalette::Mid);
    if (!isEnabled())
        trackColour.setAlphaF(0.4);
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, trackColour);

    const qreal knobDiameter = track.height() - 4;
    const qreal knobX = isChecked() ? track.right() - 2 - knobDiameter : track.left() + 2;
    painter.setBrush(Qt::white);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.drawEllipse(QRectF(knobX, track.top() + 2, knobDiameter, knobDiameter));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(appPalette::accentBorder(), 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), radius + 1, radius + 1);
    }
}

void applyMenuPickerStyle(QComboBox &picker, int width)
{
    picker.setFixedWidth(width);
    picker.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

} // namespace talvenor
