#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace talvenor {

// The small spinning activity indicator of the result panel, in one colour. It only turns while
// shown.
class ResultActivityIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ResultActivityIndicator(int diameter, QWidget *parent = nullptr);

    void setColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    QTimer m_turn;
    int m_step = 0;
};

} // namespace talvenor
