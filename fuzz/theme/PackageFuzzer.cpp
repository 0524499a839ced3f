// Arbitrary bytes as a theme package file: read and checked as a package the user opened.
// Aborts when a read succeeds with a record the rules would refuse, and when anything besides
// the package itself appears in the package's folder (reading must never write).
#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeError.h"
#include "theme/ThemePackage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace talvenor;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Under /dev/shm when there is one: a file per run on a disk would slow the fuzzer down.
QTemporaryDir &packageFolder()
{
    static std::unique_ptr<QTemporaryDir> folder = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        auto made = std::make_unique<QTemporaryDir>(base + QStringLiteral("/theme-package-fuzz-XXXXXX"));
        check(made->isValid());
        return made;
    }();
    return *folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QTemporaryDir &folder = packageFolder();
    const QString path = folder.filePath(QStringLiteral("input.tlvtheme"));
    {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size));
    }
    try {
        const ThemeRecord record = themePackage::read(path);
        ThemeAssetRoleSet roles;
        for (const auto &[role, bytes] : record.assets)
            roles.insert(role);
        themeDefinitionValidator::validate(record.definition, roles);
        check(roles == themePackage::declaredAssetRoles(record.definition));
    } catch (const ThemeError &error) {
        check(!error.message().isEmpty());
    }
    check(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
          == QStringList{QStringLiteral("input.tlvtheme")});
    return 0;
}
