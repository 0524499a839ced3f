/*
 * Keeps the label sizes of action buttons in one function and applies them to a button, with the
 * width as a lower bound and the height fixed.
 */
#include "ui/ActionButtonLabel.h"

#include <QAbstractButton>

namespace talvenor {

ActionButtonLabelMetrics actionButtonLabelMetrics(ActionButtonProminence prominence)
{
    switch (prominence) {
    case ActionButtonProminence::prominent:
        return {120, 32, QFont::Bold};
    case ActionButtonProminence::regular:
        break;
    }
    return {90, 26, std::nullopt};
}

void applyActionButtonLabel(QAbstractButton &button, ActionButtonProminence prominence)
{
    const ActionButtonLabelMetrics metrics = actionButtonLabelMetrics(prominence);
    button.setMinimumWidth(metrics.minimumWidth);
    button.setFixedHeight(metrics.height);
    // Without a weight the font is not touched, so a regular button keeps the weight it was given
    // earlier.
    if (metrics.weight) {
        QFont font = button.font();
        font.setWeight(*metrics.weight);
        button.setFont(font);
    }
}

} // namespace talvenor
