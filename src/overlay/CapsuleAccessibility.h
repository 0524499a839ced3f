#pragma once

#include <QAccessible>

class QWidget;

// The capsule's small views draw their own texts and symbols, so assistive technologies would
// see bare widgets: each view is one element with the role given here, its name and description
// being the widget's accessible name and description.
namespace talvenor::capsuleAccessibility {

void setRole(QWidget &widget, QAccessible::Role role);

} // namespace talvenor::capsuleAccessibility
