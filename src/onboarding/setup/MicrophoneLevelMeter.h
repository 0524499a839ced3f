#pragma once

#include <QWidget>

namespace talvenor {

// A row of equal capsules lit from the left: the microphone page's level meter.
class MicrophoneLevelMeter : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSegmentCount = 16;
    static constexpr int kSegmentHeight = 28;
    static constexpr int kSpacing = 5;

    explicit MicrophoneLevelMeter(QWidget *parent = nullptr);

    void setLitSegmentCount(int count);
    int litSegmentCount() const { return m_lit; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_lit = 0;
};

} // namespace talvenor
