#pragma once

#include "platform/Clipboard.h"

class QClipboard;

namespace talvenor {

// The CLIPBOARD selection through QClipboard. The change counter advances on every change of
// owner Qt reports (XFixes selection notifications), its own writes included. Main thread only.
class QtClipboard final : public Clipboard {
    Q_OBJECT
public:
    explicit QtClipboard(QClipboard &clipboard, QObject *parent = nullptr);

    quint64 changeCount() const override { return m_changeCount; }
    std::vector<ClipboardItem> items() const override;
    bool writeText(const QString &text) override;
    void writeItems(const std::vector<ClipboardItem> &items) override;

private:
    QClipboard &m_clipboard;
    quint64 m_changeCount = 0;
};

} // namespace talvenor
