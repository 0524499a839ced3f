// Arbitrary bytes as the text of an imported glossary file. Aborts when a term that comes out is
// empty, untrimmed, longer than the longest term, holds a line break or a control or format
// character, or when terms and skipped lines together outnumber the file's lines.
#include "FuzzInput.h"

#include "core/Graphemes.h"
#include "prompts/GlossaryTransferService.h"

#include <QStringDecoder>

using namespace talvenor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (decoder.hasError())
        return 0;
    const GlossaryTransferService service;
    const GlossaryTransferService::ParsedImport parsed = service.parseImportText(text);
    qsizetype lineBreaks = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029)
            ++lineBreaks;
    }
    fuzzing::require(parsed.skippedCount >= 0);
    fuzzing::require(parsed.terms.size() + parsed.skippedCount <= lineBreaks + 1);
    for (const QString &term : parsed.terms) {
        fuzzing::require(!term.isEmpty());
        fuzzing::require(term.front() != u' ' && term.front() != u'\t' && term.back() != u' ' && term.back() != u'\t');
        fuzzing::require(graphemes::count(term) <= service.maxTermLength());
        for (const char32_t scalar : term.toUcs4()) {
            const auto category = QChar::category(scalar);
            fuzzing::require(category != QChar::Other_Control && category != QChar::Other_Format);
        }
    }
    return 0;
}
