#include "core/MainThreadQueue.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every test program runs with its own empty XDG folders, so no test reads or writes the
// user's real settings, data or caches, and tests never see each other's files.
int main(int argc, char *argv[])
{
    QTemporaryDir xdgRoot;
    if (!xdgRoot.isValid())
        return 2;
    for (const char *variable : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = xdgRoot.filePath(QString::fromLatin1(variable).toLower());
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
    }

    // Outside a desktop (including when CTest lists the cases) widgets render off screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        const QString runtime = xdgRoot.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    QApplication application(argc, argv);
    talvenor::MainThreadQueue::shared(); // attached to this thread before any worker uses it
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
