/*
 * Paints the on/off switch by hand and restyles combo boxes used as menu pickers. The switch takes
 * its checked state and clicks from QAbstractButton and adds just the drawing. For pickers,
 * applyMenuPickerStyle installs an event filter that widens the pop-up and replaces the painting.
 * The filter and menuPickerShownText measure through the same menuPickerTextRect, so the reported
 * text matches the painted one.
 */
#include "ui/SettingsSwitch.h"

#include "ui/AppPalette.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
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
    // Centres the track if the widget is larger than its hint: at 58 by 22 the track starts at x =
    // 10.
    const QRectF track = QRectF(QPointF(0, 0), QSizeF(kSwitchSize)).translated(
        (width() - kSwitchSize.width()) / 2.0, (height() - kSwitchSize.height()) / 2.0);
    const qreal radius = track.height() / 2;
    QColor trackColour = isChecked() ? appPalette::brandSelection() : palette().color(QPalette::Mid);
    if (!isEnabled())
        trackColour.setAlphaF(0.4);
    QPainterPath path;
    path.addRoundedRect(track, radius, radius);
    painter.fillPath(path, trackColour);

    // Leaves 2 pixels around the knob: 22 - 4 gives a diameter of 18. With the track at 0, the
    // knob sits at x = 2 when off and 38 - 2 - 18 = 18 when on.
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

namespace {

// Fills `option` for the caller as well as returning the room for the text. QComboBox's own
// initStyleOption is protected, so the fields are set here.
QRect menuPickerTextRect(const QComboBox &picker, QStyleOptionComboBox &option)
{
    option.initFrom(&picker);
    option.editable = picker.isEditable();
    option.currentText = picker.currentText();
    option.currentIcon = picker.itemIcon(picker.currentIndex());
    option.iconSize = picker.iconSize();
    QRect text = picker.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &picker);
    // The text starts after the item's icon and a gap of 4, so a 16-pixel icon moves the left edge
    // by 20.
    if (!option.currentIcon.isNull())
        text.setLeft(text.left() + option.iconSize.width() + 4);
    return text.adjusted(1, 0, -1, 0);
}

// The styles draw the chosen item's text clipped, never elided: the picker is painted here with
// the elided text instead, and its pop-up is made wide enough for the longest item.
class MenuPickerPainting : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *picker = qobject_cast<QComboBox *>(watched);
        if (!picker)
            return false;
        // Measured again on show and on a font change, as both can alter the widest item's width.
        // Returning false lets the picker handle the event as usual.
        if (event->type() == QEvent::Show || event->type() == QEvent::FontChange) {
            picker->view()->setMinimumWidth(picker->view()->sizeHintForColumn(0) + 2 * picker->view()->frameWidth() + 8);
            return false;
        }
        if (event->type() != QEvent::Paint || picker->isEditable())
            return false;
        QStylePainter painter(picker);
        QStyleOptionComboBox option;
        // Called for the option it fills; the rectangle is not needed. The elided text must be set
        // after it, as it writes the full text into the option.
        menuPickerTextRect(*picker, option);
        option.currentText = menuPickerShownText(*picker);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
        // Consumes the paint event; otherwise the picker would draw its clipped text over this.
        return true;
    }
};

} // namespace

void applyMenuPickerStyle(QComboBox &picker, int width)
{
    picker.setFixedWidth(width);
    // Keeps the length of the items from driving the picker's size hint.
    picker.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker.view()->setTextElideMode(Qt::ElideRight);
    // The picker owns the filter, which is therefore deleted with it.
    picker.installEventFilter(new MenuPickerPainting(&picker));
}

QString menuPickerShownText(const QComboBox &picker)
{
    QStyleOptionComboBox option;
    const QRect text = menuPickerTextRect(picker, option);
    return picker.fontMetrics().elidedText(picker.currentText(), Qt::ElideRight, text.width());
}

} // namespace talvenor
