#pragma once

#include <QByteArray>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace talvenor::testing {

// Runs a command to its end and returns what it printed (trimmed); empty when it hung.
QString runCommand(const QString &program, const QStringList &arguments);
// The X window that has the focus, as xdotool prints it (decimal).
QString activeWindow();
// A real pointer click (XTest) at a point of Qt's global coordinates.
bool clickOnScreen(QPoint qtPoint);

// The application the user is typing in: the qt_text_app helper in another process with a
// focused text field. It prints every change of the field, so the tests read it short texts
// only; long typing would fill the pipe while the test does not read it.
class DesktopTextApplication {
public:
    // `extraArguments` go to the helper after its text and lifetime (e.g. "--log-keys"); it
    // quits on its own after `lifetimeSeconds`.
    explicit DesktopTextApplication(const QStringList &extraArguments = {}, int lifetimeSeconds = 120);
    ~DesktopTextApplication();

    // The window id in decimal, as xdotool prints it; empty when it never appeared.
    QString waitForWindow();
    // Waits for the window and makes it the active one; empty on failure.
    QString activate();
    bool waitForOutput(const QByteArray &text, int timeoutMs = 5000);
    // Everything the helper printed so far.
    QByteArray output();
    qint64 processId() const { return m_process.processId(); }
    // Ends the application, as a user quitting it does; its window goes with it.
    void quit();

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace talvenor::testing
