/*
 * Shows a list of colour roles in a combo box and keeps it in step with the palette by comparing
 * each new configuration with the one applied before. configure() works in a fixed order: items,
 * swatches, selection, accessibility texts. Rebuilding the items forgets the remembered colours
 * and selection, so the following steps run again on the fresh items. A choice by the user arrives
 * in picked(), which updates the same remembered values before it emits rolePicked().
 */
#include "theme_editor/controls/ThemeRolePickerControl.h"

#include "theme/ThemeTokenResolution.h"
#include "theme_editor/controls/ThemeEditorFieldChrome.h"

#include <QPainter>

namespace talvenor {

namespace {

constexpr int kSwatchSide = 10;

QIcon swatchIcon(const QColor &color, const QColor &separator, qreal devicePixelRatio)
{
    // Sized in device pixels but painted in logical ones: a ratio of 2 gives a 20 by 20 pixmap
    // still addressed as 10 by 10.
    QPixmap pixmap(QSize(kSwatchSide, kSwatchSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset leaves an oval 8.5 wide; the 0.75 pen reaches 0.375 beyond its path, so the
    // outline is not cut at the edge.
    const QRectF oval = QRectF(0, 0, kSwatchSide, kSwatchSide).adjusted(0.75, 0.75, -0.75, -0.75);
    painter.setBrush(color);
    painter.setPen(QPen(themeEditorFieldChrome::withAlpha(separator, 0.72), 0.75));
    painter.drawEllipse(oval);
    return QIcon(pixmap);
}

} // namespace

ThemeRolePickerControl::ThemeRolePickerControl(QWidget *parent)
    : QComboBox(parent)
{
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    setIconSize(QSize(kSwatchSide, kSwatchSide));
    setFrame(false);
    // Wide enough for every title it lists, in whichever language they come.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated comes from the user alone, so the setCurrentIndex() in configure() never reports a
    // pick.
    connect(this, &QComboBox::activated, this, &ThemeRolePickerControl::picked);
}

std::optional<ThemeColorRole> ThemeRolePickerControl::roleAt(int index) const
{
    // An index outside the list, such as -1, yields an invalid variant, which the type check turns
    // into no role.
    const QVariant stored = itemData(index);
    if (stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return kThemeColorRoleTable.value(stored.toString());
}

QString ThemeRolePickerControl::titleOf(ThemeColorRole role) const
{
    if (m_menuConfiguration) {
        if (const auto title = m_menuConfiguration->titles.find(role); title != m_menuConfiguration->titles.end())
            return title->second;
    }
    return kThemeColorRoleTable.text(role);
}

void ThemeRolePickerControl::configure(const QList<ThemeColorRole> &roles, ThemeColorRole selected,
                                       const ThemeColorPalette &palette, const Titles &titles,
                                       const QString &accessibleName)
{
    const MenuConfiguration menu{.roles = roles, .titles = titles};
    if (m_menuConfiguration != menu) {
        m_menuConfiguration = menu;
        // Clearing and refilling move the current index; listeners must not take that for a change
        // of selection.
        const QSignalBlocker quiet(this);
        clear();
        for (const ThemeColorRole role : roles)
            addItem(titleOf(role), QString(kThemeColorRoleTable.text(role)));
        // The new items have no icons and Qt has made the first one current, so both must be
        // applied again.
        m_renderedColors.clear();
        m_configuredSelection.reset();
        updateGeometry();
        ++m_itemBuildCount;
    }

    std::map<ThemeColorRole, QRgb> colors;
    for (const ThemeColorRole role : roles)
        colors[role] = themeColor::drawnRoleColor(role, palette).rgb();
    if (colors != m_renderedColors) {
        // The parameter hides QWidget::palette(), hence the explicit this.
        const QColor separator = this->palette().color(QPalette::Active, QPalette::Mid);
        for (int index = 0; index < roles.size(); ++index)
            setItemIcon(index, swatchIcon(QColor::fromRgb(colors[roles[index]]), separator, devicePixelRatioF()));
        m_renderedColors = std::move(colors);
        ++m_swatchRenderCount;
    }

    if (m_configuredSelection != selected) {
        if (const qsizetype index = roles.indexOf(selected); index >= 0) {
            const QSignalBlocker quiet(this);
            setCurrentIndex(int(index));
        }
        m_configuredSelection = selected;
    }

    if (m_configuredAccessibleName != accessibleName) {
        setAccessibleName(accessibleName);
        m_configuredAccessibleName = accessibleName;
    }
    const QString value = titleOf(selected);
    if (m_configuredAccessibleValue != value) {
        setAccessibleDescription(value);
        m_configuredAccessibleValue = value;
    }
}

void ThemeRolePickerControl::picked(int index)
{
    const auto role = roleAt(index);
    if (!role)
        return;
    // Remembered before the signal, so a configure() called in response with this role leaves the
    // selection alone.
    m_configuredAccessibleValue = itemText(index);
    setAccessibleDescription(itemText(index));
    m_configuredSelection = role;
    Q_EMIT rolePicked(*role);
}

QSize ThemeRolePickerControl::sizeHint() const
{
    return QSize(QComboBox::sizeHint().width(), int(themeEditorFieldChrome::kHeight));
}

} // namespace talvenor
