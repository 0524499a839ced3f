#pragma once

#include <QLayout>
#include <QList>
#include <QRectF>

#include <optional>
#include <vector>

namespace talvenor {

// Lays keys out left to right and wraps onto a new row when the next key would pass the
// available width. Rows are as tall as their tallest key; a key wider than the whole width
// stays alone on its row, squeezed to that width.
class KeycapFlowLayout : public QLayout {
    Q_OBJECT
public:
    struct Arrangement {
        std::vector<QRectF> frames; // one per item, relative to the layout's top-left corner
        QSizeF size;
    };

    // The single measuring and placing pass. No width (or an infinite one) is unbounded; a
    // negative width counts as 0. `rowSpacing` none means `spacing`.
    static Arrangement arrange(const std::vector<QSizeF> &idealSizes, std::optional<qreal> availableWidth,
                               qreal spacing, std::optional<qreal> rowSpacing = std::nullopt);

    explicit KeycapFlowLayout(qreal spacing, std::optional<qreal> rowSpacing = std::nullopt,
                              QWidget *parent = nullptr);
    ~KeycapFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    Arrangement arrangeItems(std::optional<qreal> availableWidth) const;

    qreal m_spacing;
    std::optional<qreal> m_rowSpacing;
    QList<QLayoutItem *> m_items;
};

} // namespace talvenor
