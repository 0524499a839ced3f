/*
 * Orders two terms by turning both into canonical code points and comparing the two lists.
 */
#include "prompts/GlossaryTermText.h"

#include "transports/FunASRContextTerms.h"

#include <algorithm>

namespace talvenor::glossaryTermText {

int compare(const QString &a, const QString &b)
{
    // As UTF-16 units, a surrogate pair (from 0xD800) would sort before U+FF21 despite its higher
    // code point.
    const QList<uint> left = funASRContextTerms::canonical(a).toUcs4();
    const QList<uint> right = funASRContextTerms::canonical(b).toUcs4();
    const auto order = std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace talvenor::glossaryTermText
