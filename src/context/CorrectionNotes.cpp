/*
 * Boils each hand-corrected dictation down to the words that disappeared and the words that
 * appeared, found as set differences in both directions. Rows without a usable difference are
 * skipped; the remaining lines are joined and redacted together.
 */
#include "context/CorrectionNotes.h"

#include "context/SensitiveTextRedaction.h"

#include <QSet>
#include <QStringList>

#include <optional>

namespace talvenor::contextCorrections {

namespace {

// The distinct words of `text` in the order they first appear; any white space or line break
// separates them (Chinese without spaces is one word per run).
QStringList distinctWords(const QString &text)
{
    QStringList words;
    QSet<QString> seen;
    // Start of the word being read, or -1 between words; that lets take() ignore runs of white
    // space.
    qsizetype start = -1;
    const auto take = [&](qsizetype end) {
        if (start < 0)
            return;
        const QString word = text.mid(start, end - start);
        if (!seen.contains(word)) {
            seen.insert(word);
            words.append(word);
        }
        start = -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace())
            take(i);
        else if (start < 0)
            start = i;
    }
    // Closes a word that reaches the end of the text, which no white space follows; after trailing
    // white space it does nothing.
    take(text.size());
    return words;
}

QStringList wordsMissingFrom(const QStringList &words, const QStringList &other)
{
    const QSet<QString> present(other.cbegin(), other.cend());
    QStringList missing;
    for (const QString &word : words) {
        if (!present.contains(word))
            missing.append(word);
    }
    return missing;
}

std::optional<QString> noteFor(const Recording &row)
{
    if (!row.userEditedText || row.userEditedText->isEmpty() || !row.originalText || row.originalText->isEmpty() ||
        *row.userEditedText == *row.originalText)
        return std::nullopt;
    const QStringList recognised = distinctWords(*row.originalText);
    const QStringList edited = distinctWords(*row.userEditedText);
    const QStringList removed = wordsMissingFrom(recognised, edited);
    const QStringList added = wordsMissingFrom(edited, recognised);
    // The texts differ but hold the same set of words, as "a b" and "b a a" do.
    if (removed.isEmpty() && added.isEmpty())
        return std::nullopt;

    const QString separator = QStringLiteral("、");
    QString note = QStringLiteral("纠正: ");
    // "send male now" edited to "send mail now" gives 「male」→「mail」; with nothing added, the line
    // ends at the arrow.
    if (!removed.isEmpty())
        note += QStringLiteral("「") + removed.join(separator) + QStringLiteral("」→");
    if (!added.isEmpty())
        note += QStringLiteral("「") + added.join(separator) + QStringLiteral("」");
    return note;
}

} // namespace

QString correctionNotes(const QList<Recording> &rows)
{
    QStringList notes;
    for (const Recording &row : rows) {
        if (std::optional<QString> note = noteFor(row))
            notes.append(*note);
    }
    // Redaction returns an empty string when it fails, so one failure drops the notes of all rows.
    return sensitiveTextRedaction::redactSensitiveText(notes.join(QLatin1Char('\n')));
}

} // namespace talvenor::contextCorrections
