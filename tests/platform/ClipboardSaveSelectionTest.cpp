/*
 * Checks which of the formats offered by a clipboard's owner are picked for saving. Each case
 * hands its list of names to formatsToSave and compares the result with the list expected. Of
 * several images one is left, PNG if it is offered and otherwise the first, while names such as
 * TARGETS and TIMESTAMP are dropped.
 */
#include "platform/ClipboardSaveSelection.h"

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

struct SaveCase {
    // Becomes the end of the test's name, so only letters, digits and underscores fit, and no two
    // cases may share one.
    const char *name;
    QStringList offered;
    // Compared element by element, so order counts: in the first case text/plain comes before
    // image/png, as it does in the offer.
    QStringList kept;
};

class ClipboardSaveSelection : public ::testing::TestWithParam<SaveCase> {};

TEST_P(ClipboardSaveSelection, KeepsOneLosslessImageAndEveryOtherFormat)
{
    EXPECT_EQ(clipboardSaveSelection::formatsToSave(GetParam().offered), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Owners, ClipboardSaveSelection,
    ::testing::Values(
        // What a Qt program offers for a copied image with a caption, as read from another process.
        SaveCase{"qt_image_and_text",
                 {"application/x-qt-image", "text/plain", "image/png", "image/bmp", "image/cur", "image/ico",
                  "image/jpeg", "image/jpg", "image/pbm", "BITMAP", "image/pgm", "image/ppm", "image/xbm", "image/xpm",
                  "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"},
                 {"text/plain", "image/png"}},
        SaveCase{"no_png_keeps_the_first_image", {"image/jpeg", "image/bmp", "text/plain"}, {"image/jpeg", "text/plain"}},
        SaveCase{"rich_text_is_all_kept",
                 {"text/html", "text/plain", "text/uri-list", "application/x-custom", "TARGETS"},
                 {"text/html", "text/plain", "text/uri-list", "application/x-custom"}},
        SaveCase{"png_named_in_capitals", {"image/bmp", "IMAGE/PNG"}, {"IMAGE/PNG"}},
        SaveCase{"repeated_format_once", {"text/plain", "text/plain"}, {"text/plain"}},
        SaveCase{"nothing_offered", {}, {}}),
    [](const ::testing::TestParamInfo<SaveCase> &info) { return std::string(info.param.name); });

} // namespace
