#include "ui/CentredWindowPlacement.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace talvenor;

namespace {

struct FrameCase {
    const char *name;
    QSize client;
    QMargins frame;
    QRect available;
    QRect expected;
};

class CentredFrame : public ::testing::TestWithParam<FrameCase> {};

// The frame, title bar included, centred on the available area and never beyond it.
TEST_P(CentredFrame, LiesWhollyInTheAvailableArea)
{
    const FrameCase &c = GetParam();
    EXPECT_EQ(centredFrame(c.client, c.frame, c.available), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Placements, CentredFrame,
    ::testing::Values(
        // 900 by 600 with a 2-pixel border and a 21-pixel title bar on 1280 by 1024.
        FrameCase{"framed", {900, 600}, {2, 21, 2, 2}, {0, 0, 1280, 1024}, {188, 200, 904, 623}},
        // The frame not known yet: the window's own area is centred.
        FrameCase{"unframed", {900, 600}, {}, {0, 0, 1280, 1024}, {190, 212, 900, 600}},
        // A panel above: the area starts lower, and so does the frame.
        FrameCase{"below a panel", {900, 600}, {2, 21, 2, 2}, {0, 30, 1280, 994}, {188, 215, 904, 623}},
        // A second screen to the right.
        FrameCase{"second screen", {900, 600}, {2, 21, 2, 2}, {1280, 0, 1920, 1080}, {1788, 228, 904, 623}},
        // Taller than the area: the title bar stays on the screen, at the area's top.
        FrameCase{"taller than the area", {900, 800}, {2, 21, 2, 2}, {0, 0, 1280, 720}, {188, 0, 904, 823}},
        // Wider and taller than the area: from the area's top left.
        FrameCase{"larger than the area", {900, 600}, {2, 21, 2, 2}, {100, 50, 800, 500}, {100, 50, 904, 623}}),
    [](const ::testing::TestParamInfo<FrameCase> &info) {
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

} // namespace
