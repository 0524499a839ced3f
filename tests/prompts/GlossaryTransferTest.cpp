/*
 * Checks the way of a glossary through plain text in both directions. On import a file is first
 * read and decoded, giving either its text or an error, and the text is then split into terms with
 * a count of skipped lines. On export the text is written to a path, with a file name built from a
 * date. The parsing tests need no disk, while the file tests work inside a temporary folder.
 */
#include "prompts/GlossaryTransferService.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

using Parsed = GlossaryTransferService::ParsedImport;

// The count refers to units, not code units, so a unit made of several code units still counts as
// one user-perceived character in the length tests.
QString repeated(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += unit;
    return text;
}

TEST(GlossaryTransfer, EveryLineBreakEndsALine)
{
    const GlossaryTransferService service;
    const Parsed unix = service.parseImportText(QStringLiteral("Talvenor\nBlinkr\n"));
    EXPECT_EQ(unix, (Parsed{{QStringLiteral("Talvenor"), QStringLiteral("Blinkr")}, 0}));
    EXPECT_EQ(service.parseImportText(QStringLiteral("Talvenor\r\nBlinkr\r\n")), unix);
    // The literal is split after \x0B because a hex escape takes every hex digit that follows, and
    // "f" would become part of it. No split is needed before "g", which is not a hex digit.
    EXPECT_EQ(service.parseImportText(QStringLiteral("a\rb\u0085c\u2028d\u2029e\x0B" "f\x0Cg")).terms,
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g")}));
}

TEST(GlossaryTransfer, LinesAreTrimmedAndEmptyOnesDroppedUncounted)
{
    const GlossaryTransferService service;
    // The ideographic space U+3000 is trimmed like a space or tab, while the space inside "Blue
    // Cloud" stays. The repeated term is kept twice, since parsing does not remove duplicates.
    EXPECT_EQ(service.parseImportText(QStringLiteral(" \tBlue Cloud\u3000\n   \n\t\nBlue Cloud\n")),
              (Parsed{{QStringLiteral("Blue Cloud"), QStringLiteral("Blue Cloud")}, 0}));
    EXPECT_EQ(service.parseImportText(QString()), Parsed{});
}

TEST(GlossaryTransfer, LongLinesAndControlCharactersAreSkippedAndCounted)
{
    const GlossaryTransferService service;
    const QString thumbs = QStringLiteral("👍🏽"); // two scalars, one user-perceived character
    // Nine lines go in: three pass and six are counted as skipped. The limit is 120 user-perceived
    // characters, whatever their length in code units. A tab is trimmed at the edge of a line but
    // makes the line fail when it stands inside.
    const QString lines[] = {
        repeated(QStringLiteral("a"), 120),           // passes
        repeated(QStringLiteral("a"), 121),           // too long
        repeated(thumbs, 120),                       // 120 characters of 240 scalars: passes
        repeated(QStringLiteral("e\u0301"), 121),     // 121 characters of 242 units: too long
        QStringLiteral("👨‍👩‍👧"),                       // zero-width joiners are format characters
        QStringLiteral("soft\u00ADhyphen"),
        QStringLiteral("\u200Eleft-to-right"),
        QStringLiteral("tab\tinside"),
        QStringLiteral("kept"),
    };
    QStringList text;
    for (const QString &line : lines)
        text.append(line);
    const Parsed parsed = service.parseImportText(text.join(QLatin1Char('\n')));
    EXPECT_EQ(parsed.terms, (QStringList{lines[0], lines[2], QStringLiteral("kept")}));
    EXPECT_EQ(parsed.skippedCount, 6);
}

class GlossaryFileTest : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. The file is
    // closed when the function returns, so the bytes are on disk before the caller opens the path.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QTemporaryDir m_folder;
};

TEST_F(GlossaryFileTest, ImportReadsUtf8TextFilesOnly)
{
    using Read = std::variant<QString, GlossaryTransferError>;
    // The suffix is matched without case, so "terms.TXT" is accepted.
    EXPECT_EQ(GlossaryTransferService::readImportFile(write(QStringLiteral("terms.TXT"), "蓝云\nBlinkr")),
              Read(QStringLiteral("蓝云\nBlinkr")));
    // The byte order mark is dropped; otherwise it would become part of the first term.
    EXPECT_EQ(GlossaryTransferService::readImportFile(write(QStringLiteral("bom.txt"), "\xEF\xBB\xBFTalvenor")),
              Read(QStringLiteral("Talvenor")));
    EXPECT_EQ(GlossaryTransferService::readImportFile(write(QStringLiteral("terms.csv"), "Talvenor")),
              Read(GlossaryTransferError::invalidFileType));
    // In UTF-8 the byte E9 opens a three-byte sequence, and here nothing follows it, so the whole
    // file is refused rather than read with replacement characters.
    EXPECT_EQ(GlossaryTransferService::readImportFile(write(QStringLiteral("latin1.txt"), "caf\xE9")),
              Read(GlossaryTransferError::invalidEncoding));
    EXPECT_EQ(GlossaryTransferService::readImportFile(m_folder.filePath(QStringLiteral("missing.txt"))),
              Read(GlossaryTransferError::unreadableFile));
}

TEST_F(GlossaryFileTest, ExportReplacesTheFileWithExactlyTheText)
{
    // The old content is longer than the new text, so a write that did not truncate would leave a
    // tail behind.
    const QString path = write(QStringLiteral("glossary.txt"), "an older, longer glossary\n");
    ASSERT_TRUE(GlossaryTransferService::writeExportFile(path, QStringLiteral("Blinkr\n蓝云")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The Han characters appear as UTF-8, with no byte order mark before the text and no line feed
    // added after it.
    EXPECT_EQ(file.readAll(), QByteArray("Blinkr\n\xE8\x93\x9D\xE4\xBA\x91"));

    QString message;
    EXPECT_FALSE(GlossaryTransferService::writeExportFile(m_folder.filePath(QStringLiteral("no/such/folder/g.txt")),
                                                          QStringLiteral("x"), &message));
    EXPECT_FALSE(message.isEmpty());
}

TEST(GlossaryTransfer, ExportFileNameCarriesTheLocalDate)
{
    // Month and day are padded to two digits: 5 March gives 0305.
    EXPECT_EQ(glossaryExportFileName(QDate(2026, 3, 5)), QStringLiteral("talvo-glossary-20260305.txt"));
    EXPECT_EQ(glossaryExportFileName(QDate(2031, 12, 24)), QStringLiteral("talvo-glossary-20311224.txt"));
}

} // namespace
