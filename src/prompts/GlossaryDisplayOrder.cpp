/*
 * Arranges glossary items by letter group or creation time, flattening the sections for the
 * alphabetical list and building the export from the sorted list, so that all three agree on the
 * order.
 */
#include "prompts/GlossaryDisplayOrder.h"

#include "prompts/GlossaryLetterGroup.h"

#include <QStringList>

#include <algorithm>

namespace talvenor::glossaryDisplayOrder {

QList<GlossarySection> sections(const QList<GlossaryItem> &items)
{
    // The grouping sees only the terms and answers with positions in this list, so it must match
    // items one for one.
    QStringList terms;
    terms.reserve(items.size());
    for (const GlossaryItem &item : items)
        terms.append(item.term);

    QList<GlossarySection> result;
    for (const GlossaryLetterGroup &group : GlossaryLetterGroup::groups(terms)) {
        GlossarySection section{group.letter, {}};
        for (int index : group.indices)
            section.items.append(items.at(index));
        result.append(section);
    }
    return result;
}

QList<GlossaryItem> sortedItems(const QList<GlossaryItem> &items, GlossarySortMode mode)
{
    if (mode == GlossarySortMode::alphabetical) {
        QList<GlossaryItem> result;
        for (const GlossarySection &section : sections(items))
            result.append(section.items);
        return result;
    }
    QList<GlossaryItem> result = items;
    // Stability is what keeps items with equal times in stored order; a plain sort could shuffle
    // them between calls.
    std::stable_sort(result.begin(), result.end(),
                     [](const GlossaryItem &a, const GlossaryItem &b) { return a.createdAt > b.createdAt; });
    return result;
}

QString exportText(const QList<GlossaryItem> &items, GlossarySortMode mode)
{
    QStringList terms;
    for (const GlossaryItem &item : sortedItems(items, mode))
        terms.append(item.term);
    return terms.join(QLatin1Char('\n'));
}

} // namespace talvenor::glossaryDisplayOrder
