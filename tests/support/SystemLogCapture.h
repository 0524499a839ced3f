#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace talvenor::testing {

// Qt's log as the system sees it, for as long as this lives: the messages `keep` accepts (all of
// them without one) are collected, the others go on to the handler installed before. One capture at
// a time; messages may arrive on any thread.
class SystemLogCapture {
public:
    explicit SystemLogCapture(std::function<bool(const QString &)> keep = {});
    ~SystemLogCapture();
    SystemLogCapture(const SystemLogCapture &) = delete;
    SystemLogCapture &operator=(const SystemLogCapture &) = delete;

    QStringList lines() const;
};

} // namespace talvenor::testing
