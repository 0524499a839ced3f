// Arbitrary bytes as a theme package file, read and checked as a package the user opened. An
// input starting with 'S' instead lists entries (a path chosen from the package's own names and
// hostile ones, then its bytes) that are written as a well-formed archive, so the manifest,
// image and font checks see the fuzzer's bytes behind valid CRCs. Aborts when a read succeeds
// with a record the rules would refuse, and when anything besides the package itself appears in
// the package's folder (reading must never write).
#include "theme/ThemeArchive.h"
#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeError.h"
#include "theme/ThemePackage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QDateTime>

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

const char *const kEntryPaths[] = {
    "manifest.json",
    "assets/capsule-background.png",
    "assets/capsule-foreground.png",
    "assets/panel-background.png",
    "assets/panel-foreground.png",
    "assets/theme-font.ttf",
    "assets/theme-font.otf",
    "../escape.png",
    "/manifest.json",
    "assets/",
    "assets/../manifest.json",
    "Manifest.json",
};

// Entries of [path index][length, 2 bytes little-endian][bytes], as many as the input holds.
void writeStructuredPackage(const QString &path, QByteArrayView input)
{
    ThemeArchiveWriter archive(path);
    const QDateTime time(QDate(2026, 1, 1), QTime(0, 0));
    qsizetype offset = 0;
    while (offset + 3 <= input.size()) {
        const char *entryPath = kEntryPaths[std::uint8_t(input[offset]) % std::size(kEntryPaths)];
        const qsizetype length = std::uint8_t(input[offset + 1]) | (qsizetype(std::uint8_t(input[offset + 2])) << 8);
        offset += 3;
        const QByteArrayView data = input.sliced(offset, std::min(length, input.size() - offset));
        offset += data.size();
        archive.addFile(QString::fromLatin1(entryPath), data.toByteArray(), time);
    }
    archive.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QTemporaryDir &folder = packageFolder();
    const QString path = folder.filePath(QStringLiteral("input.tlvtheme"));
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (input.startsWith("S")) {
        QFile::remove(path);
        writeStructuredPackage(path, input.sliced(1));
    } else {
        QFile file(path);
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(input.data(), input.size()) == input.size());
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
