#pragma once

#include <QPolygonF>
#include <QSizeF>
#include <QTransform>

namespace talvenor {

// The bright band that crosses the Continue button: 0.6 of the button wide, leaning by 30 degrees,
// wholly left of the button at phase 0 and wholly right of it at phase 1, fading in and out.
struct OnboardingSweepBand {
    static constexpr double kSqrt3 = 1.7320508075688772;
    static constexpr double kWidthFactor = 0.6;

    double width = 0;    // before the shear
    double height = 0;
    QTransform transform; // from the band's own rectangle (origin top-left) to button coordinates
    double opacity = 0;

    static OnboardingSweepBand at(QSizeF buttonSize, double phase);
    // The parallelogram the band covers, in button coordinates.
    QPolygonF outline() const;
};

} // namespace talvenor
