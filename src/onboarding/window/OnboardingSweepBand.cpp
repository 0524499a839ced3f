#include "onboarding/window/OnboardingSweepBand.h"

#include <cmath>
#include <numbers>

namespace talvenor {

OnboardingSweepBand OnboardingSweepBand::at(QSizeF buttonSize, double phase)
{
    const double w = buttonSize.width();
    const double h = buttonSize.height();
    OnboardingSweepBand band;
    band.width = kWidthFactor * w;
    band.height = h;
    const double lean = h / kSqrt3;
    // The band starts at the button's leading edge: only from there do the offsets below put it
    // wholly outside the button at both ends of the pass.
    const double offset = (w + band.width + lean) * phase - (band.width + 0.5 * lean);
    // x' = x - y·tan 30° + ½h/√3: the band leans while its vertical middle stays in place.
    band.transform = QTransform(1, 0, -1.0 / kSqrt3, 1, 0.5 * lean + offset, 0);
    band.opacity = (phase > 0 && phase < 1) ? std::pow(std::sin(std::numbers::pi * phase), 2) : 0.0;
    return band;
}

QPolygonF OnboardingSweepBand::outline() const
{
    return transform.map(QPolygonF(QRectF(0, 0, width, height)));
}

} // namespace talvenor
