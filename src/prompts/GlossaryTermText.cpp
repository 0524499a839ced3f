#include "prompts/GlossaryTermText.h"

#include "transports/FunASRContextTerms.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace talvenor::glossaryTermText {

namespace {

// ICU break iterators are not safe to share between threads: one per thread, made once.
icu::BreakIterator *characterBreaks()
{
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    return iterator.get();
}

icu::UnicodeString aliasOf(const QString &text)
{
    // A read-only alias: no copy of the UTF-16 data.
    return icu::UnicodeString(false, reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
}

} // namespace

qsizetype graphemeCount(const QString &text)
{
    icu::BreakIterator *breaks = characterBreaks();
    if (!breaks)
        return funASRContextTerms::scalarCount(text);
    const icu::UnicodeString alias = aliasOf(text);
    breaks->setText(alias);
    qsizetype count = 0;
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next())
        ++count;
    return count;
}

QString firstGrapheme(const QString &text)
{
    if (text.isEmpty())
        return {};
    icu::BreakIterator *breaks = characterBreaks();
    if (!breaks)
        return text.left(text.at(0).isHighSurrogate() ? 2 : 1);
    const icu::UnicodeString alias = aliasOf(text);
    breaks->setText(alias);
    const int32_t end = breaks->next();
    return text.left(end == icu::BreakIterator::DONE ? text.size() : end);
}

int compare(const QString &a, const QString &b)
{
    const QList<uint> left = funASRContextTerms::canonical(a).toUcs4();
    const QList<uint> right = funASRContextTerms::canonical(b).toUcs4();
    const auto order = std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace talvenor::glossaryTermText
