#pragma once

#include "app/WarmUpHintBubbleShape.h"

#include <QWidget>

namespace talvenor {

// The warm-up bubble's face, 208 by 56 points: a dark bubble with its arrow where `shape` puts
// it, a green check mark and the message on one line. Renders standalone with grab().
class WarmUpHintContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 208;
    static constexpr int kHeight = 56;

    WarmUpHintContent(QString message, const WarmUpHintBubbleShape &shape, QWidget *parent = nullptr);

    const QString &message() const { return m_message; }
    double arrowX() const { return m_shape.arrowX; }
    const WarmUpHintBubbleShape &shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    WarmUpHintBubbleShape m_shape;
};

} // namespace talvenor
