#include "prompts/GlossaryLetterGroup.h"

#include "core/Graphemes.h"
#include "prompts/GlossaryTermText.h"
#include "transports/FunASRContextTerms.h"

#include <QHash>
#include <QRegularExpression>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace talvenor {

namespace {

const QString kOtherLetter = QStringLiteral("#");

// To Latin script, then without diacritics (decompose, drop the non-spacing marks, recompose).
// ICU transliterators are not safe to share between threads: one per thread, made once.
icu::Transliterator *latinFolding()
{
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8("Any-Latin; NFD; [:Nonspacing Mark:] Remove; NFC"), UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return transliterator.get();
}

std::optional<QString> toLatinWithoutDiacritics(const QString &term)
{
    icu::Transliterator *transliterator = latinFolding();
    if (!transliterator)
        return std::nullopt;
    icu::UnicodeString text(reinterpret_cast<const UChar *>(term.utf16()), static_cast<int32_t>(term.size()));
    transliterator->transliterate(text);
    if (text.isBogus())
        return std::nullopt;
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

bool isAscii(const QString &text)
{
    for (QChar c : text) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

bool startsWithLatinOrHan(const QString &term)
{
    static const QRegularExpression pattern(QStringLiteral("^[\\p{Latin}\\p{Han}]"));
    return pattern.match(term).hasMatch();
}

struct Entry {
    int position;
    GlossaryIndexKey indexKey;
    QList<uint> keyOrder; // the key's canonical code points, worked out once before sorting
};

// "#" last; otherwise letters, then keys, in text order; stored position breaks ties.
bool comesBefore(const Entry &first, const Entry &second)
{
    const QString &a = first.indexKey.letter;
    const QString &b = second.indexKey.letter;
    if (a != b) {
        if (a == kOtherLetter)
            return false;
        if (b == kOtherLetter)
            return true;
        return glossaryTermText::compare(a, b) < 0;
    }
    if (first.keyOrder != second.keyOrder)
        return first.keyOrder < second.keyOrder;
    return first.position < second.position;
}

GlossaryIndexKey computeIndexKey(const QString &term)
{
    // Only a term that passes the script test is ever filed by its folded form, and ASCII text
    // folds to itself: the transliteration (tens of microseconds a term) runs only where it
    // matters.
    if (startsWithLatinOrHan(term)) {
        const QString folded = (isAscii(term) ? term : toLatinWithoutDiacritics(term).value_or(term)).toLower();
        const QString first = graphemes::prefix(folded, 1);
        if (!first.isEmpty() && glossaryTermText::compare(first, QStringLiteral("a")) >= 0
            && glossaryTermText::compare(first, QStringLiteral("z")) <= 0) {
            return {first.toUpper(), folded};
        }
    }
    return {kOtherLetter, term.toLower()};
}

} // namespace

GlossaryIndexKey GlossaryLetterGroup::indexKey(const QString &term)
{
    // The glossary screen and the export regroup the whole glossary each time; a term's key
    // never changes, so each is worked out once. Bounded so a long run cannot grow it forever.
    constexpr qsizetype kCacheLimit = 8192;
    thread_local QHash<QString, GlossaryIndexKey> cache;
    if (const auto found = cache.constFind(term); found != cache.constEnd())
        return *found;
    if (cache.size() >= kCacheLimit)
        cache.clear();
    return *cache.insert(term, computeIndexKey(term));
}

QList<GlossaryLetterGroup> GlossaryLetterGroup::groups(const QStringList &terms)
{
    std::vector<Entry> entries;
    entries.reserve(terms.size());
    for (int i = 0; i < terms.size(); ++i) {
        GlossaryIndexKey key = indexKey(terms.at(i));
        QList<uint> keyOrder = funASRContextTerms::canonical(key.key).toUcs4();
        entries.push_back({i, std::move(key), std::move(keyOrder)});
    }
    std::sort(entries.begin(), entries.end(), comesBefore);

    QList<GlossaryLetterGroup> result;
    for (const Entry &entry : entries) {
        if (result.isEmpty() || result.last().letter != entry.indexKey.letter)
            result.append({entry.indexKey.letter, {}});
        result.last().indices.append(entry.position);
    }
    return result;
}

} // namespace talvenor
