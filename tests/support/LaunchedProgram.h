#pragma once

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace talvenor::testing {

// The real program (bin/talvenor of the build, unless told otherwise) started on the test
// desktop. What it prints on stderr is collected; it is terminated when this object goes.
class LaunchedProgram {
public:
    LaunchedProgram() = default;
    ~LaunchedProgram();
    LaunchedProgram(const LaunchedProgram &) = delete;
    LaunchedProgram &operator=(const LaunchedProgram &) = delete;

    // The shared preference file the program reads at launch, in the desktop's private home.
    static QString sharedPreferencesPath();

    // Another executable in its place (an installed copy), set before start().
    void setExecutable(QString path) { m_executable = std::move(path); }
    // Its command-line arguments, set before start().
    void setArguments(QStringList arguments) { m_arguments = std::move(arguments); }
    bool start();
    // Asks the program to quit as the session would, and waits until it has; false when it had
    // to be killed.
    bool stop();
    qint64 processId() const { return m_process.processId(); }
    // Everything printed so far.
    QString output();
    bool waitForLine(const QRegularExpression &pattern, int timeoutMs);
    // The first shown window of the program of exactly this size, in root coordinates.
    std::optional<QRect> visibleWindow(QSize size) const;
    // Its X window id, as xdotool prints it.
    std::optional<QString> visibleWindowId(QSize size) const;
    // The X window id of its main window while that is on screen.
    std::optional<QString> visibleMainWindowId() const;

private:
    // The first window on screen of the program that the xdotool search with `searchTerms` finds
    // and `isWanted` takes, given its id and its geometry in root coordinates.
    std::optional<QString> firstVisibleWindow(const QStringList &searchTerms,
                                              const std::function<bool(const QString &, const QRect &)> &isWanted) const;

    QProcess m_process;
    QString m_executable;
    QStringList m_arguments;
    QString m_output;
};

} // namespace talvenor::testing
