#include "support/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>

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
    const QString path = QDir(buildDir()).filePath(QStringLiteral("tests/helpers/") + name);
    return QFileInfo(path).isExecutable() ? path : QString();
}

bool insideHeadlessDesktop()
{
    return qEnvironmentVariableIsSet("WD_ROOT");
}

} // namespace talvenor::testing
