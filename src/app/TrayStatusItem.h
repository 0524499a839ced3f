#pragma once

#include "app/StatusItem.h"
#include "platform/TrayPanelAppearance.h"

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QTimer>

#include <memory>

class QSystemTrayIcon;

namespace talvenor {

// The status item over the desktop's system tray (XEmbed or StatusNotifier host). Without a
// tray host nothing is shown and clicks cannot arrive. The icon is drawn dark on a light panel
// and light on a dark one.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    // Null `panel` means the desktop's own reader.
    explicit TrayStatusItem(std::unique_ptr<TrayPanelAppearance> panel = nullptr, QObject *parent = nullptr);
    ~TrayStatusItem() override;

    void setSymbol(const QString &symbolName) override;
    void setToolTip(const QString &text) override;
    void popUpMenu(QMenu &menu) override;
    std::optional<QRect> screenFrame() const override;
    bool isRevealKeyHeld() const override;
    bool isControlKeyHeld() const override;

    // The colour the icon is drawn in now.
    QColor glyphColour() const { return m_glyph; }

private:
    // Draws the current symbol in the colour the panel asks for, when that changed.
    void followPanel(bool force);

    std::unique_ptr<TrayPanelAppearance> m_panel;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QString m_symbol;
    QColor m_glyph;
    QHash<QString, QIcon> m_drawn; // by symbol and colour
    QTimer m_panelWatch;
};

} // namespace talvenor
