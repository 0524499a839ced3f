#pragma once

#include "screens/main/SidebarTab.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace talvenor {

class NavigationViewModel;

// One tab of the sidebar: icon and one-line title, 48 high, on the selection colour when
// selected and a faint fill while hovered.
class SidebarItemButton : public QAbstractButton {
    Q_OBJECT
public:
    SidebarItemButton(SidebarTab tab, bool isSelected, QWidget *parent = nullptr);

    SidebarTab tab() const { return m_tab; }
    bool isSelected() const { return m_isSelected; }
    // Also reads the title again (the interface language may have changed).
    void setSelected(bool isSelected);
    bool isHovering() const { return m_isHovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    SidebarTab m_tab;
    bool m_isSelected;
    bool m_isHovering = false;
};

// The main window's left column: a button per visible tab of the model, a gap, and the
// version footer. A click selects the tab; the list is rebuilt whenever the model changes.
class SidebarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 200;

    // `appVersion` and `appBuild`: "-" stands in for a missing value.
    SidebarView(NavigationViewModel &navigation, const QString &appVersion, const QString &appBuild,
                QWidget *parent = nullptr);

    static QString footerText(const QString &appVersion, const QString &appBuild);
    QList<SidebarItemButton *> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();

    NavigationViewModel &m_navigation;
    QVBoxLayout *m_list = nullptr;
    QLabel *m_footer = nullptr;
    QString m_version;
    QString m_build;
    QList<SidebarItemButton *> m_buttons;
};

} // namespace talvenor
