#pragma once

#include "prompts/ReferenceDate.h"

#include <QString>
#include <QUuid>

namespace talvenor {

// One glossary entry. Terms are stored trimmed of white space and line breaks.
struct GlossaryItem {
    QUuid id;
    QString term;
    ReferenceDate createdAt; // orders the newest-first view

    friend bool operator==(const GlossaryItem &, const GlossaryItem &) = default;
};

} // namespace talvenor
