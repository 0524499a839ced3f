#pragma once

#include "prompts/GlossaryCapacityPolicy.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <variant>

namespace talvenor {

// Why a chosen glossary file was not read. The import flow shows one failure for all of them.
enum class GlossaryTransferError {
    invalidFileType, // the extension is not "txt" (in any case)
    notARegularFile, // a folder, a pipe, a device, or a link to one
    unreadableFile,  // the file could not be opened or read
    tooLarge,        // more bytes than an import reads, or more terms than it takes
    invalidEncoding, // the bytes are not valid UTF-8
};

// The glossary's file form: UTF-8 plain text, one term per line. Export writes the terms
// joined with line feeds, no byte-order mark and no line feed at the end; import accepts any
// line break and skips lines too long or holding control characters.
//
// Import reads only regular files of a bounded size and takes a bounded number of terms: a
// pipe would wait for a writer for ever, a device never ends, and a huge glossary would weigh on
// every later preference write. The bounds are far above any glossary a speech route can carry.
class GlossaryTransferService {
public:
    // The largest file an import reads: 2000 terms of 120 characters with room to spare.
    static constexpr qint64 kMaxImportFileBytes = 2 * 1024 * 1024;
    // The most terms one file may hand to the glossary; the glossary's own ceiling is the same.
    static constexpr int kMaxImportTerms = GlossaryCapacityPolicy::kGlossaryTermCeiling;

    struct ParsedImport {
        QStringList terms; // in file order, repeats kept (the capacity rules drop them)
        int skippedCount = 0;

        friend bool operator==(const ParsedImport &, const ParsedImport &) = default;
    };

    explicit GlossaryTransferService(int maxTermLength = 120)
        : m_maxTermLength(maxTermLength)
    {
    }

    // The longest line, in user-perceived characters, that can become a term.
    int maxTermLength() const { return m_maxTermLength; }

    // Lines end at every line-break character (a CR LF pair leaves an empty line between
    // them); each is trimmed of spaces and tabs; empty lines are dropped silently; lines longer
    // than maxTermLength or holding a control or format character (Cc, Cf) are skipped and
    // counted.
    ParsedImport parseImportText(const QString &text) const;

    // The text of a chosen import file, or why it cannot be used. Never waits on the file.
    static std::variant<QString, GlossaryTransferError> readImportFile(const QString &path);
    // The chosen file read and parsed; tooLarge when it holds more than kMaxImportTerms terms.
    std::variant<ParsedImport, GlossaryTransferError> readImport(const QString &path) const;
    // Writes `text` as UTF-8 in place of `path` atomically; a failure leaves an earlier file as
    // it was and is described in `errorMessage`.
    static bool writeExportFile(const QString &path, const QString &text, QString *errorMessage = nullptr);

private:
    int m_maxTermLength;
};

// "talvo-glossary-<yyyyMMdd>.txt" for the given local date.
QString glossaryExportFileName(const QDate &localDate = QDate::currentDate());

} // namespace talvenor
