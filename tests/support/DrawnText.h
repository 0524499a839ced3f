#pragma once

#include <QFont>
#include <QImage>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <utility>

namespace talvenor::testing {

// How many lines `text` takes in `font`, word wrapped at `width` as a word-wrapping label wraps it.
inline int laidOutLineCount(const QString &text, const QFont &font, double width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    int count = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        ++count;
    }
    layout.endLayout();
    return count;
}

// The runs of rows of `image` that hold ink, each as its top and bottom row; `isInk` is called
// with each pixel's QColor.
template <typename IsInk>
QList<std::pair<int, int>> inkBands(const QImage &image, IsInk isInk)
{
    QList<std::pair<int, int>> bands;
    for (int y = 0; y < image.height(); ++y) {
        bool rowHasInk = false;
        for (int x = 0; x < image.width() && !rowHasInk; ++x)
            rowHasInk = isInk(image.pixelColor(x, y));
        if (!rowHasInk)
            continue;
        if (!bands.isEmpty() && bands.last().second == y - 1)
            bands.last().second = y;
        else
            bands.append({y, y});
    }
    return bands;
}

} // namespace talvenor::testing
