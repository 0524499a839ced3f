#pragma once

#include "result_panel/EditableTextProvider.h"
#include "theme/ThemeTokens.h"

#include <QString>

#include <vector>

namespace talvenor {

enum class ResultPanelButton { discard, retry, copy, apply };

// One button of the action bar as the model decides it; the view only draws it.
struct ResultPanelButtonEntry {
    ResultPanelButton button = ResultPanelButton::discard;
    QString labelKey;
    bool primaryColors = false; // else the theme's secondary action colours
    ThemeFontWeight baseWeight = ThemeFontWeight::medium;
    bool enabled = true;
    bool operator==(const ResultPanelButtonEntry &) const = default;
};

struct ResultPanelActionBarLayout {
    // One row, or two rows aligned to the trailing edge.
    std::vector<std::vector<ResultPanelButtonEntry>> rows;
    // The "receiving" status on the leading side while a plain result is still arriving.
    bool showsReceivingStatus = false;
};

namespace resultPanelActions {

ResultPanelActionBarLayout layout(const EditableTextProvider &model, bool offersRetry);
QString applyLabelKey(const EditableTextProvider &model);
// Already localised.
QString applyAccessibilityLabel(const EditableTextProvider &model);

} // namespace resultPanelActions

} // namespace talvenor
