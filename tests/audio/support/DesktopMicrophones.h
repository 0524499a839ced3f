#pragma once

#include <QString>
#include <QStringList>

namespace talvenor::testing {

// The headless desktop's virtual microphones (scripts/desktop-mic), changed for one test and put
// back when it ends: every microphone added through it and still there is removed, and the
// default source is set back to the one found at construction. So tests that share one desktop
// (one process, any order) never meet each other's microphones. A failed command is a test
// failure. Outside scripts/with-desktop it does nothing. Main thread.
class DesktopMicrophones {
public:
    DesktopMicrophones();
    ~DesktopMicrophones();
    DesktopMicrophones(const DesktopMicrophones &) = delete;
    DesktopMicrophones &operator=(const DesktopMicrophones &) = delete;

    // A pipe source NAME [DESCRIPTION] [FORMAT] [RATE] [CHANNELS]; its FIFO's path, empty on
    // failure.
    QString add(const QStringList &arguments);
    void remove(const QString &name);
    void makeDefault(const QString &name);

private:
    QString m_defaultSource;
    QStringList m_added;
};

} // namespace talvenor::testing
