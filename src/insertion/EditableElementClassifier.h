#pragma once

#include "platform/AccessibleElement.h"

namespace talvenor {

// The rules that decide whether an accessible element takes text. Applications expose their
// editors very unevenly (web areas, code editors behind generic roles), so the rules are
// tried in a fixed order and the first that matches decides. Reads that fail count as "no".
namespace editableElementClassifier {

bool classifyEditableElement(const AccessibleElement &element, AccessibleRole role, AccessibleSubrole subrole);

// The nearest ancestor (eight at most) that takes text; the search stops at a window, at
// the application, and at a web area (which is the answer only when it takes text itself).
AccessibleElementPtr findEditableAncestor(const AccessibleElement &element);

} // namespace editableElementClassifier

} // namespace talvenor
