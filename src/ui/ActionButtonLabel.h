#pragma once

#include <QFont>

#include <optional>

class QAbstractButton;

namespace talvenor {

// Whether an action button is the prominent call to action of its screen.
enum class ActionButtonProminence { regular, prominent };

// The shared label layout of action buttons (sizes in pixels, one per point).
struct ActionButtonLabelMetrics {
    int minimumWidth = 0;
    int height = 0;
    std::optional<QFont::Weight> weight; // none: the button's own weight

    friend bool operator==(const ActionButtonLabelMetrics &, const ActionButtonLabelMetrics &) = default;
};

// Prominent: bold, at least 120 wide and 32 high; otherwise at least 90 wide and 26 high.
ActionButtonLabelMetrics actionButtonLabelMetrics(ActionButtonProminence prominence);

// Gives `button` the label's height, minimum width and weight. A caller that frames the button
// to a fixed width afterwards wins over the minimum width.
void applyActionButtonLabel(QAbstractButton &button, ActionButtonProminence prominence);

} // namespace talvenor
