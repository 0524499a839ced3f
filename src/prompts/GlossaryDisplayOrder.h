#pragma once

#include "prompts/GlossaryItem.h"
#include "prompts/GlossarySection.h"
#include "prompts/GlossarySortMode.h"

#include <QList>
#include <QString>

namespace talvenor::glossaryDisplayOrder {

// The stored items in letter groups (see GlossaryLetterGroup).
QList<GlossarySection> sections(const QList<GlossaryItem> &items);
// alphabetical: the sections one after another; timeDesc: newest first, equal times in stored
// order.
QList<GlossaryItem> sortedItems(const QList<GlossaryItem> &items, GlossarySortMode mode);
// The terms of `sortedItems` one per line, without a line feed after the last.
QString exportText(const QList<GlossaryItem> &items, GlossarySortMode mode);

} // namespace talvenor::glossaryDisplayOrder
