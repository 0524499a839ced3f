/*
 * Reads the tests' folders from the environment, and runs programs and reads files for them.
 * Failures come back as empty values; only a command that goes wrong also fails the test.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace talvenor::testing {

QString sourceDir()
{
    return qEnvironmentVariable("TALVENOR_SOURCE_DIR");
}

QString buildDir()
{
    return qEnvironmentVariable("TALVENOR_BUILD_DIR");
}

QString helperProgram(const QString &name)
{
    // A helper that is missing or not executable yields an empty string.
    const QString path = QDir(buildDir()).filePath(QStringLiteral("tests/helpers/") + name);
    return QFileInfo(path).isExecutable() ? path : QString();
}

bool insideHeadlessDesktop()
{
    return qEnvironmentVariableIsSet("WD_ROOT");
}

QString runCheckedCommand(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = process.waitForFinished(10000);
    // EXPECT_TRUE records the failure and carries on, so the caller still gets whatever was
    // printed.
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << (program + " " + arguments.join(" ")).toStdString() << ": "
        << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QByteArray readFileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace talvenor::testing
