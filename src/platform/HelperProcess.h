#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <span>
#include <variant>

namespace talvenor {

// A program of our own that runs beside this one for a while, spoken to through its standard
// input and output (one connection for both). Whatever it holds, its heap and the libraries it
// loaded, goes back to the system as a whole when it ends, which no release inside this process
// achieves for a library that allocates megabytes and frees them again: what this process
// allocates meanwhile lands between those blocks and keeps their pages.
//
// The helper ends when this object goes (it is killed and reaped at once; it keeps nothing that
// needs saving). Its standard error is this process's. Any thread, one call at a time: the
// caller serialises writes and reads.
class HelperProcess {
public:
    ~HelperProcess();
    HelperProcess(const HelperProcess &) = delete;
    HelperProcess &operator=(const HelperProcess &) = delete;

    // The started helper, or why it could not start.
    static std::variant<std::unique_ptr<HelperProcess>, QString> start(const QString &program, const QStringList &arguments);

    // Writes all of `bytes`; false when the helper is gone.
    bool write(std::span<const char> bytes);
    // Fills all of `bytes`; false when the helper ended, closed its output, or did not send them
    // within `timeout`.
    bool read(std::span<char> bytes, std::chrono::milliseconds timeout);

private:
    HelperProcess(int processId, int connection);

    int m_processId;
    int m_connection;
};

} // namespace talvenor
