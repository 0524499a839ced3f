#pragma once

#include "theme/ThemeTokens.h"

#include <QColor>
#include <QWidget>

#include <vector>

class QPainter;

namespace talvenor {

// A centred row of rounded bars drawn from one level and one band spectrum with a theme's
// waveform tokens; every waveform on screen is one of these. Bars grow equally up and down from
// the row's centre line. A row wider than the view is narrowed to fit, never widened.
class ThemeWaveformView : public QWidget {
    Q_OBJECT
public:
    // `color` is the theme's resolved waveform colour.
    ThemeWaveformView(ThemeWaveformTokens tokens, QColor color, QWidget *parent = nullptr);

    void setFrame(float level, std::vector<float> spectrum);
    void setAppearance(ThemeWaveformTokens tokens, QColor color);

    float level() const { return m_level; }
    const std::vector<float> &spectrum() const { return m_spectrum; }

    // Paints the row for `level` and `spectrum` centred in `area`.
    static void paint(QPainter &painter, const QRectF &area, const ThemeWaveformTokens &tokens, const QColor &color,
                      float level, const std::vector<float> &spectrum);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ThemeWaveformTokens m_tokens;
    QColor m_color;
    float m_level = 0;
    std::vector<float> m_spectrum;
};

} // namespace talvenor
