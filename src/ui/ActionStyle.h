#pragma once

class QAbstractButton;

namespace talvenor {

// The button styling of the permission rows: a prominent button filled with the brand accent
// and a bold 13-pixel label, or a plain bordered one with a medium-weight 13-pixel label.
// Sets the font's size and weight, so apply it before the label's own weight.
void applyActionStyle(QAbstractButton &button, bool usesAccentCTA);

} // namespace talvenor
