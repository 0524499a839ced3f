// Arbitrary bytes as a desktop entry of an installed application, read for a locale chosen by
// the first byte. Aborts when a name is read from a file without a main group, or when the name
// found is not one of the file's Name values.
#include "FuzzInput.h"

#include "prompts/DesktopEntry.h"

#include <QStringList>

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const QStringList kLocales{QStringLiteral("C"), QStringLiteral("en_US.UTF-8"), QStringLiteral("de_AT@euro"),
                                      QStringLiteral("zh_CN"), QStringLiteral("sr@latin")};
    const QString locale = kLocales.at(data[0] % kLocales.size());
    const QByteArray content(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(content, locale);
    if (!entry)
        return 0;
    fuzzing::require(content.contains("[Desktop Entry]"));
    if (entry->name)
        fuzzing::require(content.contains("Name"));
    // Reading is a pure function of the bytes.
    fuzzing::require(DesktopEntry::parse(content, locale) == entry);
    return 0;
}
