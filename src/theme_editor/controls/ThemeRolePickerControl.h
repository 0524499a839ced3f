#pragma once

#include "theme/ThemeTokens.h"

#include <QComboBox>
#include <QHash>
#include <QList>

#include <map>
#include <optional>

namespace talvenor {

// A compact menu of colour roles, each item with a round swatch of the role's palette colour
// (white and black are fixed). The inspector configures it on every draft change, so each
// configuration touches only what differs from the last one: items are rebuilt only when the
// roles or titles change, swatches redrawn only when a swatch colour changes, the selection and
// accessibility texts applied only when they differ. An open popup therefore survives a refresh.
class ThemeRolePickerControl final : public QComboBox {
    Q_OBJECT
public:
    using Titles = std::map<ThemeColorRole, QString>;

    explicit ThemeRolePickerControl(QWidget *parent = nullptr);

    // `titles` may lack a role: it then shows its stored name ("primary").
    void configure(const QList<ThemeColorRole> &roles, ThemeColorRole selected, const ThemeColorPalette &palette,
                   const Titles &titles, const QString &accessibleName);

    std::optional<ThemeColorRole> roleAt(int index) const;

    // How often configuration rebuilt the items or redrew the swatches.
    int itemBuildCount() const { return m_itemBuildCount; }
    int swatchRenderCount() const { return m_swatchRenderCount; }

    QSize sizeHint() const override;

Q_SIGNALS:
    // The user picked a role (also the one already selected).
    void rolePicked(talvenor::ThemeColorRole role);

private:
    struct MenuConfiguration {
        QList<ThemeColorRole> roles;
        Titles titles;
        bool operator==(const MenuConfiguration &) const = default;
    };

    void picked(int index);
    QString titleOf(ThemeColorRole role) const;

    std::optional<MenuConfiguration> m_menuConfiguration;
    std::map<ThemeColorRole, QRgb> m_renderedColors;
    std::optional<ThemeColorRole> m_configuredSelection;
    std::optional<QString> m_configuredAccessibleName;
    std::optional<QString> m_configuredAccessibleValue;
    int m_itemBuildCount = 0;
    int m_swatchRenderCount = 0;
};

} // namespace talvenor
