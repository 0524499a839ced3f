/*
 * Requests one symbol twice through symbolImage::pixmap, with a single property changed between
 * the requests, and checks that the second pixmap matches its own request. The order matters: the
 * first request has to come before the second, so that an earlier drawing exists that could be
 * wrongly returned.
 */
#include "ui/SymbolImage.h"
#include "support/PixelCounts.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

struct SymbolRequest {
    QColor color;
    int size;
    qreal devicePixelRatio;
};

// Whether any fully covered pixel carries exactly the ink asked for.
bool hasInk(const QPixmap &pixmap, const QColor &ink)
{
    // ARGB32 is not premultiplied, so partly covered edge pixels keep an alpha below 255 and don't
    // equal an opaque ink.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    return talvenor::testing::countPixelsWhere(image, [&](QColor pixel) { return pixel == ink; }) > 0;
}

struct RedrawCase {
    const char *name;
    SymbolRequest first;
    SymbolRequest second;
};

class SymbolImageRedraw : public ::testing::TestWithParam<RedrawCase> {};

} // namespace

// A symbol drawn once is served again only for the same colour, size and pixel ratio: each
// request that differs in one of them gets its own drawing.
TEST_P(SymbolImageRedraw, AnotherColourSizeOrRatioIsNotServedTheEarlierDrawing)
{
    const RedrawCase &c = GetParam();
    const QString name = QStringLiteral("checkmark.circle.fill");
    const QPixmap first = symbolImage::pixmap(name, c.first.color, c.first.size, c.first.devicePixelRatio);
    const QPixmap second = symbolImage::pixmap(name, c.second.color, c.second.size, c.second.devicePixelRatio);

    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    // QPixmap::size() counts device pixels, so size 18 at ratio 2.0 must give 36 by 36.
    const int deviceSize = qRound(c.second.size * c.second.devicePixelRatio);
    EXPECT_EQ(second.size(), QSize(deviceSize, deviceSize));
    EXPECT_EQ(second.devicePixelRatio(), c.second.devicePixelRatio);
    EXPECT_TRUE(hasInk(second, c.second.color));
    // When both requests share a colour, this check would contradict the one above.
    if (c.first.color != c.second.color) {
        EXPECT_FALSE(hasInk(second, c.first.color));
    }

    // Compares pixels, not identity, so a stored pixmap and an identical redraw both pass.
    const QPixmap again = symbolImage::pixmap(name, c.second.color, c.second.size, c.second.devicePixelRatio);
    EXPECT_EQ(again.toImage(), second.toImage());
}

// The names become test name suffixes, which GoogleTest requires to be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, SymbolImageRedraw,
                         ::testing::Values(RedrawCase{"Colour", {Qt::red, 20, 1.0}, {Qt::blue, 20, 1.0}},
                                           RedrawCase{"Size", {Qt::green, 16, 1.0}, {Qt::green, 32, 1.0}},
                                           RedrawCase{"Ratio", {Qt::magenta, 18, 1.0}, {Qt::magenta, 18, 2.0}}),
                         [](const auto &info) { return std::string(info.param.name); });
