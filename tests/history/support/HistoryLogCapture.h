#pragma once

#include <QStringList>
#include <QtMessageHandler>

namespace talvenor::testing {

// Collects the history area's log lines while it lives; other lines pass on as usual.
class HistoryLogCapture {
public:
    HistoryLogCapture();
    ~HistoryLogCapture();
    HistoryLogCapture(const HistoryLogCapture &) = delete;
    HistoryLogCapture &operator=(const HistoryLogCapture &) = delete;

    QStringList lines() const;
    QStringList linesStartingWith(const QString &prefix) const;

private:
    QtMessageHandler m_previous = nullptr;
};

} // namespace talvenor::testing
