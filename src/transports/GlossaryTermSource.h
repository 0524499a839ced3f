#pragma once

#include <QStringList>

namespace talvenor {

// Where the vocabulary synchronisation reads the user's glossary: the terms of the current
// prompt configuration in their stored order, unchanged (no trimming, repeats kept). The prompt
// store provides it. Main thread.
class GlossaryTermSource {
public:
    virtual ~GlossaryTermSource() = default;
    virtual QStringList glossaryTermStrings() const = 0;
};

} // namespace talvenor
