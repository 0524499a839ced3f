#pragma once

#include <QWidget>

namespace talvenor {

// The warm-up bubble's face, 208 by 56 points: a dark bubble with its arrow at `arrowX`, a
// green check mark and the message on one line. Renders standalone with grab().
class WarmUpHintContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 208;
    static constexpr int kHeight = 56;

    WarmUpHintContent(QString message, double arrowX, double arrowHeight, QWidget *parent = nullptr);

    const QString &message() const { return m_message; }
    double arrowX() const { return m_arrowX; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    double m_arrowX;
    double m_arrowHeight;
};

} // namespace talvenor
