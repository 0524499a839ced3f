#include "theme/ThemeLayerView.h"
#include "theme/ThemeShapeCoverage.h"
#include "support/PixelCounts.h"

#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace talvenor;
using talvenor::testing::largestChannelDifference;

namespace {

QPainterPath roundedRect(QRectF bounds, double radius)
{
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return path;
}

// A border band as the surfaces draw it: the outer outline less the inner one.
QPainterPath band(QRectF bounds, double radius, double width)
{
    QPainterPath path = roundedRect(bounds.adjusted(-width, -width, width, width), radius + width);
    path.addPath(roundedRect(bounds, radius));
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

// Something under the fill, so that blending with what is there is checked too.
QImage backdrop(QSize size, qreal ratio)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, 90, (x + y) % 3 ? 255 : 120));
    return image;
}

struct Placement {
    const char *name;
    QPainterPath shape;
    QPointF translation;
    qreal ratio;
};

void PrintTo(const Placement &placement, std::ostream *out)
{
    *out << placement.name;
}

std::vector<Placement> placements()
{
    return {
        {"OutlineOnWholePixels", roundedRect({10, 8, 180, 40}, 12), {0, 0}, 1},
        {"OutlineBetweenPixels", roundedRect({10.5, 8.25, 180.3, 40}, 20), {3.4, 1.7}, 1},
        {"BandOnADoubleDensityScreen", band({12, 10, 170, 36}, 14, 2.5), {0.5, 0.5}, 2},
        {"TallShapeReachingPastTheImage", roundedRect({-6, -4, 120, 150}, 30), {0, 0}, 1},
    };
}

class ThemeShapeCoverageFill : public ::testing::TestWithParam<Placement> {};

// The kept coverage, tinted, draws what an antialiased drawPath draws, in every colour in turn:
// a colour met before is never shown for a new one, and the shape drawn elsewhere on the device
// lands where it is asked.
TEST_P(ThemeShapeCoverageFill, DrawsWhatAnAntialiasedPathFillDraws)
{
    const Placement &placement = GetParam();
    for (const QPointF elsewhere : {QPointF(0, 0), QPointF(7, 3)}) {
        for (const QColor &color : {QColor(200, 30, 40), QColor(20, 160, 250, 130), QColor(200, 30, 40)}) {
            QImage expected = backdrop({220, 160}, placement.ratio);
            QImage drawn = expected.copy();
            const auto draw = [&](QImage &target, bool kept) {
                QPainter painter(&target);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.translate(placement.translation + elsewhere);
                if (kept) {
                    themeShapeCoverage::fill(painter, placement.shape, color);
                } else {
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(color);
                    painter.drawPath(placement.shape);
                }
            };
            draw(expected, false);
            draw(drawn, true);
            EXPECT_LE(largestChannelDifference(drawn, expected), 1) << qPrintable(color.name(QColor::HexArgb));
        }
    }
}

// What stays of a layer after the cut is what clearing the outside of the shape with an
// antialiased path leaves, the shape partly outside the layer included.
TEST_P(ThemeShapeCoverageFill, CutsALayerAsClearingTheOutsideWould)
{
    const Placement &placement = GetParam();
    const QImage whole = backdrop({200, 120}, 1);
    const QPoint layerOrigin(4, 6);
    const QPainterPath deviceShape =
        QTransform::fromScale(placement.ratio, placement.ratio).translate(placement.translation.x(),
                                                                          placement.translation.y())
            .map(placement.shape);

    QImage expected = whole.copy();
    {
        QPainter painter(&expected);
        painter.translate(-QPointF(layerOrigin));
        QPainterPath outside;
        outside.addRect(QRectF(layerOrigin, whole.size()).adjusted(-1, -1, 1, 1));
        outside.addPath(deviceShape);
        outside.setFillRule(Qt::OddEvenFill);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPath(outside);
    }
    QImage cut = whole.copy();
    themeShapeCoverage::cut(cut, layerOrigin, deviceShape);
    EXPECT_LE(largestChannelDifference(cut, expected), 1);
}

// Painters on several threads share the kept shapes: each sees its own colour in its own image.
TEST(ThemeShapeCoverage, PaintersOnSeveralThreadsEachDrawTheirOwnColour)
{
    const QList<QColor> colors{QColor(250, 0, 0), QColor(0, 200, 0), QColor(0, 0, 240), QColor(90, 90, 20, 140)};
    std::vector<int> largest(colors.size(), 0);
    std::vector<std::thread> painters;
    for (qsizetype index = 0; index < colors.size(); ++index) {
        painters.emplace_back([&, index] {
            // A path of its own: a path's bounds are worked out lazily, so threads never share one.
            const QPainterPath shape = roundedRect({4.5, 3.25, 90, 30}, 10);
            for (int round = 0; round < 40; ++round) {
                // Every other round in a neighbour's colour, so the shape's tint keeps changing.
                const QColor color = colors[(index + round % 2) % colors.size()];
                QImage expected(100, 40, QImage::Format_ARGB32_Premultiplied);
                expected.fill(Qt::transparent);
                QImage drawn = expected.copy();
                {
                    QPainter painter(&expected);
                    painter.setRenderHint(QPainter::Antialiasing);
                    painter.setPen(Qt::NoPen);
                    painter.setBrush(color);
                    painter.drawPath(shape);
                }
                {
                    QPainter painter(&drawn);
                    painter.setRenderHint(QPainter::Antialiasing);
                    themeShapeCoverage::fill(painter, shape, color);
                }
                largest[index] = std::max(largest[index], largestChannelDifference(drawn, expected));
            }
        });
    }
    for (std::thread &painter : painters)
        painter.join();
    for (const int difference : largest)
        EXPECT_LE(difference, 1);
}

// A widget's painter draws into its window's buffer at the widget's place there.
class ShapeWidget final : public QWidget {
public:
    enum class Drawing { pathFill, keptFill, keptCut };

    ShapeWidget(Drawing drawing, QWidget &window)
        : QWidget(&window)
        , m_drawing(drawing)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColor color(30, 140, 220, 200);
        const QPainterPath shape = band({6.5, 5, 60, 24}, 8, 2.5);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(1.5, 2);
        switch (m_drawing) {
        case Drawing::pathFill:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawPath(shape);
            break;
        case Drawing::keptFill:
            themeShapeCoverage::fill(painter, shape, color);
            break;
        case Drawing::keptCut:
            themePaintClipped(painter, shape, [&](QPainter &layer) { layer.fillRect(shape.boundingRect().adjusted(-4, -4, 4, 4), color); });
            break;
        }
    }

private:
    Drawing m_drawing;
};

TEST(ThemeShapeCoverage, AWidgetAwayFromItsWindowsCornerFillsAndCutsWhereItStands)
{
    const auto drawnBy = [](ShapeWidget::Drawing drawing) {
        QWidget window;
        window.resize(160, 90);
        auto *widget = new ShapeWidget(drawing, window);
        widget->setGeometry(37, 21, 90, 50);
        return window.grab().toImage();
    };
    const QImage expected = drawnBy(ShapeWidget::Drawing::pathFill);
    EXPECT_LE(largestChannelDifference(drawnBy(ShapeWidget::Drawing::keptFill), expected), 1);
    EXPECT_LE(largestChannelDifference(drawnBy(ShapeWidget::Drawing::keptCut), expected), 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ThemeShapeCoverageFill, ::testing::ValuesIn(placements()),
                         [](const ::testing::TestParamInfo<Placement> &info) { return std::string(info.param.name); });

} // namespace
