#pragma once

#include "theme/ThemeDefinition.h"
#include "theme_editor/controls/ThemeEditorBinding.h"
#include "theme_editor/document/ThemeEditorDraft.h"

#include <QPointer>

#include <utility>

namespace talvenor {

// A two-way binding to one field of the draft's definition. `field` names the field for both a
// const and a mutable definition, so it is written as a generic lambda:
//
//     definitionBinding<double>(draft, [](auto &d) -> auto & { return d.waveform.barWidth; })
//
// Reading returns the field of the draft's current definition. Writing copies the definition,
// puts the value into the copy and stores it through ThemeEditorDraft::setDefinition, which
// records the change (merged with the same field's edits in one input session). Every write
// goes through these steps, also one that changes nothing: whether that leaves an undo step is
// the draft's decision. A binding that outlives its draft reads a default value and writes
// nothing.
template<typename T, typename Field>
ThemeEditorBinding<T> definitionBinding(ThemeEditorDraft &draft, Field field)
{
    QPointer<ThemeEditorDraft> observed(&draft);
    return ThemeEditorBinding<T>{
        .get = [observed, field]() -> T { return observed ? T(field(observed->definition())) : T{}; },
        .set =
            [observed, field](T value) {
                if (!observed)
                    return;
                ThemeDefinition changed = observed->definition();
                field(changed) = std::move(value);
                observed->setDefinition(std::move(changed));
            },
    };
}

} // namespace talvenor
