/*
 * Turns a text file into glossary terms and glossary text into a file. On import, the checks on
 * name, kind and size come before the file is opened, then the bytes are read, decoded, split into
 * lines and filtered. The first failed check ends the import with its error value, while a bad
 * line is just counted and left out.
 */
#include "prompts/GlossaryTransferService.h"

#include "core/Graphemes.h"
#include "platform/WholeFileWrite.h"
#include "providers/TextTrimming.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace talvenor {

namespace {

// The range 0x000A to 0x000D covers line feed, vertical tab, form feed and carriage return.
bool isLineBreak(QChar character)
{
    const char16_t c = character.unicode();
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Whole code points are classified, because half of a surrogate pair would report the surrogate
// category instead. A tab inside a line counts as a control character, and an emoji joined with
// U+200D holds a format character.
bool hasControlCharacter(QStringView line)
{
    for (char32_t c : line.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    // Every line break lies in the Basic Multilingual Plane, so UTF-16 units can be walked.
    for (QChar c : text) {
        if (isLineBreak(c)) {
            lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last piece is kept even when empty, so "a", CR, LF, "b" gives "a", "", "b", and empty
    // text gives one empty line.
    lines.append(current);
    return lines;
}

} // namespace

GlossaryTransferService::ParsedImport GlossaryTransferService::parseImportText(const QString &text) const
{
    ParsedImport parsed;
    for (const QString &rawLine : splitLines(text)) {
        const QString line = textTrimming::trimmedOfSpaces(rawLine);
        if (line.isEmpty())
            continue;
        // Length is measured after trimming: with the default limit, 120 graphemes pass and 121
        // are skipped.
        if (graphemes::count(line) > m_maxTermLength || hasControlCharacter(line)) {
            ++parsed.skippedCount;
            continue;
        }
        parsed.terms.append(line);
    }
    return parsed;
}

std::variant<QString, GlossaryTransferError> GlossaryTransferService::readImportFile(const QString &path)
{
    const QFileInfo info(path); // through links: what counts is what would be read
    // The suffix is that of the path as given, so a link needs a "txt" name itself.
    if (info.suffix().toLower() != QLatin1String("txt"))
        return GlossaryTransferError::invalidFileType;
    // Opening a pipe would already wait for a writer; a device would be read for ever.
    if (!info.isFile())
        return info.exists() ? GlossaryTransferError::notARegularFile : GlossaryTransferError::unreadableFile;
    if (info.size() > kMaxImportFileBytes)
        return GlossaryTransferError::tooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return GlossaryTransferError::unreadableFile;
    // Bounded again: the file may have grown since it was looked at.
    const QByteArray bytes = file.read(kMaxImportFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return GlossaryTransferError::unreadableFile;
    // The read asks for one byte beyond the limit, so getting that byte proves the file is too
    // large without reading the rest.
    if (bytes.size() > kMaxImportFileBytes)
        return GlossaryTransferError::tooLarge;
    // Stateless decoding makes a multi-byte sequence cut off at the end of the data an error, not
    // a state waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return GlossaryTransferError::invalidEncoding;
    return text;
}

std::variant<GlossaryTransferService::ParsedImport, GlossaryTransferError> GlossaryTransferService::readImport(
    const QString &path) const
{
    auto read = readImportFile(path);
    if (auto *error = std::get_if<GlossaryTransferError>(&read))
        return *error;
    ParsedImport parsed = parseImportText(std::get<QString>(read));
    // Skipped lines do not count here, and exactly kMaxImportTerms terms still pass.
    if (parsed.terms.size() > kMaxImportTerms)
        return GlossaryTransferError::tooLarge;
    return parsed;
}

bool GlossaryTransferService::writeExportFile(const QString &path, const QString &text, QString *errorMessage)
{
    // writeWholeFile returns a value on failure, so an empty optional means success and
    // errorMessage is then left untouched.
    if (const std::optional<QString> failure = writeWholeFile(path, text.toUtf8())) {
        if (errorMessage)
            *errorMessage = *failure;
        return false;
    }
    return true;
}

QString glossaryExportFileName(const QDate &localDate)
{
    // Year first and zero-padded parts make the names sort by day.
    return QStringLiteral("talvo-glossary-") + localDate.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

} // namespace talvenor
