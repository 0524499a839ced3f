#include "overlay/AudioLevelProvider.h"
#include "overlay/RecordingWaveformContent.h"
#include "theme/ThemeWaveformBarLevels.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace talvenor;

namespace {

const QColor kBarColor(200, 40, 30);

ThemeWaveformTokens twelveBars()
{
    ThemeWaveformTokens tokens;
    tokens.barCount = 12;
    tokens.barWidth = 10;
    tokens.barSpacing = 10;
    tokens.minimumBarHeight = 4;
    tokens.maximumBarHeight = 40;
    return tokens;
}

QImage render(QWidget &view, QSize size)
{
    view.resize(size);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

bool isBar(const QImage &image, double x, double y)
{
    const QColor pixel = image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    return pixel.alpha() > 200 && std::abs(pixel.red() - kBarColor.red()) < 8 && pixel.green() < 60;
}

bool isEmpty(const QImage &image, double x, double y)
{
    return image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))).alpha() == 0;
}

// Every bar of `levels` drawn at its height around the centre line of a `height`-high image, at
// x positions starting from `left` with the given horizontal scale; checked one pixel inside and
// one pixel outside the top edge, and in the gaps.
void expectBars(const QImage &image, const ThemeWaveformTokens &tokens, const std::vector<float> &levels, double left,
                double scale)
{
    const double centreY = image.height() / 2.0;
    const double range = std::max(tokens.minimumBarHeight, tokens.maximumBarHeight) - tokens.minimumBarHeight;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const double barCentreX = left + (i * (tokens.barWidth + tokens.barSpacing) + tokens.barWidth / 2) * scale;
        const double half = (tokens.minimumBarHeight + range * levels[i]) / 2;
        EXPECT_TRUE(isBar(image, barCentreX, centreY)) << "bar " << i;
        EXPECT_TRUE(isBar(image, barCentreX, centreY - half + 1.2)) << "bar " << i << " top";
        EXPECT_TRUE(isBar(image, barCentreX, centreY + half - 1.2)) << "bar " << i << " bottom";
        EXPECT_TRUE(isEmpty(image, barCentreX, centreY - half - 1.2)) << "bar " << i << " above";
        if (i + 1 < levels.size()) {
            EXPECT_TRUE(isEmpty(image, barCentreX + (tokens.barWidth / 2 + tokens.barSpacing / 2) * scale, centreY))
                << "gap after " << i;
        }
    }
}

} // namespace

TEST(WaveformViews, StillContentDrawsTheIdleWaveformWhateverTheMicrophoneDoes)
{
    AudioLevelProvider provider;
    provider.setFrame({0.3f, std::vector<float>(6, 0.8f)});
    RecordingWaveformContent content(provider, false, twelveBars(), kBarColor);
    const QImage image = render(content, {230, 50});
    expectBars(image, twelveBars(), std::vector<float>(12, 0.06f), 0, 1);

    // Switched on, the same frame is drawn at once and follows the provider.
    content.setAnimationsEnabled(true);
    const auto loud = themeWaveformTokens::barLevels(provider.frame().spectrum, 12, 0.3f);
    expectBars(render(content, {230, 50}), twelveBars(), loud, 0, 1);
    provider.setFrame(WaveformSpectrumFrame::silent());
    expectBars(render(content, {230, 50}), twelveBars(), std::vector<float>(12, 0.06f), 0, 1);
}

TEST(WaveformViews, AFixedFrameDrawsEachBarAtItsLevel)
{
    const std::vector<float> spectrum{0.05f, 0.2f, 0.6f, 0.4f, 0.3f, 0.02f};
    ThemeWaveformView view(twelveBars(), kBarColor);
    view.setFrame(0.05f, spectrum);
    const auto levels = themeWaveformTokens::barLevels(spectrum, 12, 0.05f);
    // The frame makes distinct heights, so a misplaced bar shows.
    ASSERT_GT(*std::max_element(levels.begin(), levels.end()) - *std::min_element(levels.begin(), levels.end()), 0.3f);
    // Wider than the row: natural width, centred.
    expectBars(render(view, {300, 50}), twelveBars(), levels, 35, 1);
    // Half the row's width: narrowed to half, heights unchanged.
    expectBars(render(view, {115, 50}), twelveBars(), levels, 0, 0.5);
}

TEST(WaveformViews, FlatThemesAndNoBarsStillDraw)
{
    auto flat = twelveBars();
    flat.maximumBarHeight = 2;
    ThemeWaveformView view(flat, kBarColor);
    view.setFrame(0.2f, std::vector<float>(6, 1.0f));
    // Every bar stands at the minimum height (4) whatever its level.
    expectBars(render(view, {230, 50}), flat, std::vector<float>(12, 0.0f), 0, 1);

    auto none = twelveBars();
    none.barCount = 0;
    ThemeWaveformView single(none, kBarColor);
    single.setFrame(0, {});
    const QImage image = render(single, {50, 50});
    expectBars(image, none, {0.06f}, 20, 1);
    EXPECT_TRUE(isEmpty(image, 10, 25));
}

TEST(WaveformBarLevels, ShapesLevelsIntoTheCapsulesRange)
{
    EXPECT_EQ(themeWaveformTokens::barLevels({}, 5, 0), std::vector<float>(5, 0.06f));
    EXPECT_EQ(themeWaveformTokens::barLevels(std::vector<float>(6, 1.0f), 7, NAN), std::vector<float>(7, 0.06f));
    EXPECT_EQ(themeWaveformTokens::barLevels({}, 0, 0).size(), 1u);
    // Loud frames are compressed under 0.82 and keep their order.
    const auto loud = themeWaveformTokens::barLevels(std::vector<float>(6, 1.0f), 6, 1.0f);
    for (float bar : loud)
        EXPECT_TRUE(bar >= 0.06f && bar <= 0.82f) << bar;
    EXPECT_GT(loud[4], loud[0]);
    // The level alone drives every bar when there is no spectrum: a quiet level lifts each bar
    // to its floor.
    const auto levelOnly = themeWaveformTokens::barLevels({}, 6, 0.01f);
    const float t = std::pow((20 * std::log10(0.01f) + 60) / 48, 0.55f);
    EXPECT_NEAR(levelOnly[2], std::max(0.42f * t, std::pow(0.01f / 0.3f, 0.48f)), 1e-5);
}
