#include "prompts/GlossaryTransferService.h"

#include "core/Graphemes.h"
#include "providers/TextTrimming.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace talvenor {

namespace {

bool isLineBreak(QChar character)
{
    const char16_t c = character.unicode();
    return (c >= 0x000A && c <= 0x000D) || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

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
    if (QFileInfo(path).suffix().toLower() != QLatin1String("txt"))
        return GlossaryTransferError::invalidFileType;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return GlossaryTransferError::unreadableFile;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return GlossaryTransferError::unreadableFile;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return GlossaryTransferError::invalidEncoding;
    return text;
}

bool GlossaryTransferService::writeExportFile(const QString &path, const QString &text, QString *errorMessage)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit()) {
        if (errorMessage)
            *errorMessage = file.errorString();
        return false;
    }
    return true;
}

QString glossaryExportFileName(const QDate &localDate)
{
    return QStringLiteral("talvo-glossary-") + localDate.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

} // namespace talvenor
