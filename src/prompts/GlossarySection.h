#pragma once

#include "prompts/GlossaryItem.h"

#include <QList>
#include <QString>

namespace talvenor {

// One letter group of the alphabetical glossary.
struct GlossarySection {
    QString id; // the group's letter, "A" to "Z" or "#"
    QList<GlossaryItem> items;

    friend bool operator==(const GlossarySection &, const GlossarySection &) = default;
};

} // namespace talvenor
