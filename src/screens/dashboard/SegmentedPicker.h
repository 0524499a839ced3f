#pragma once

#include <QStringList>
#include <QWidget>

namespace talvenor {

// A row of segments of which exactly one is chosen, at a fixed width. Clicking a segment or
// pressing the arrow keys chooses; `accessibleName` names the picker as a whole.
class SegmentedPicker : public QWidget {
    Q_OBJECT
public:
    SegmentedPicker(int width, QWidget *parent = nullptr);

    void setOptions(const QStringList &titles);
    QStringList options() const { return m_titles; }
    int currentIndex() const { return m_current; }
    // Changes the choice without announcing it.
    void setCurrentIndex(int index);
    QRect segmentRect(int index) const;

Q_SIGNALS:
    // The user chose another segment.
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void choose(int index);

    QStringList m_titles;
    int m_current = 0;
};

} // namespace talvenor
