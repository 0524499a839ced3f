#pragma once

#include <QLayout>
#include <QList>
#include <QPoint>
#include <QSize>

namespace talvenor {

// Children at their natural size from left to right, a new line whenever the next one would
// cross the offered width. One spacing separates neighbours on a line and neighbouring lines;
// lines keep to the leading edge and align their children at the top. A child first on its line
// stays there even when it is wider than the width, never shrunk.
class FlowLayout : public QLayout {
public:
    struct Arrangement {
        QSize size; // the widest line by the bottom of the last one
        QList<QPoint> positions; // one per child, from the top-leading corner
        QList<QSize> sizes;

        friend bool operator==(const Arrangement &, const Arrangement &) = default;
    };

    // `availableWidth` < 0 leaves the width open: every child on one line.
    static Arrangement arrange(int availableWidth, const QList<QSize> &childSizes, int spacing);

    explicit FlowLayout(int spacing, QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    QList<QSize> visibleChildSizes() const;
    QList<QLayoutItem *> visibleItems() const;

    int m_spacing;
    QList<QLayoutItem *> m_items;
};

} // namespace talvenor
