#pragma once

#include "app/WarmUpHintBubbleShape.h"

#include <QWidget>

namespace talvenor {

// What the mark before the message says: ready (a green check) or that something is missing
// first (an amber exclamation mark).
enum class WarmUpHintMark { ready, attention };

// The warm-up bubble's face, 208 by 56 points: a dark bubble with its arrow where `shape` puts
// it, its mark and the message on one line. Renders standalone with grab().
class WarmUpHintContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 208;
    static constexpr int kHeight = 56;

    WarmUpHintContent(QString message, WarmUpHintMark mark, const WarmUpHintBubbleShape &shape,
                      QWidget *parent = nullptr);

    const QString &message() const { return m_message; }
    WarmUpHintMark mark() const { return m_mark; }
    double arrowX() const { return m_shape.arrowX; }
    const WarmUpHintBubbleShape &shape() const { return m_shape; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_message;
    WarmUpHintMark m_mark;
    WarmUpHintBubbleShape m_shape;
};

} // namespace talvenor
