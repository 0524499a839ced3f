#pragma once

#include "app/StatusItem.h"

#include <memory>

class QSystemTrayIcon;

namespace talvenor {

// The status item over the desktop's system tray (XEmbed or StatusNotifier host). Without a
// tray host nothing is shown and clicks cannot arrive.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(QObject *parent = nullptr);
    ~TrayStatusItem() override;

    void setSymbol(const QString &symbolName) override;
    void setToolTip(const QString &text) override;
    void popUpMenu(QMenu &menu) override;
    std::optional<QRect> screenFrame() const override;
    bool isOptionKeyHeld() const override;
    bool isControlKeyHeld() const override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace talvenor
