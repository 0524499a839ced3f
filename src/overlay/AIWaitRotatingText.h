#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace talvenor {

// The rotating message shown while a language model works: the text of a message key on one
// line, shrinking to half its size before it is cut. A new key slides in from 5 points below
// while the old text leaves 5 points upward, both fading, over 0.2 s (at once with reduced
// motion); the same key again changes nothing. Main thread only.
class AIWaitRotatingText : public QWidget {
    Q_OBJECT
public:
    static constexpr double kSlideDistance = 5;

    explicit AIWaitRotatingText(QWidget *parent = nullptr);

    void setMessageKey(const QString &key, bool reduceMotion);
    void setAppearance(const QFont &font, const QColor &color);
    const QString &messageKey() const { return m_key; }
    // How far the replacement has come, 0 to 1 (1 at rest).
    double transitionProgress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintText(QPainter &painter, const QString &key, double offset, double opacity);

    QString m_key;
    QString m_previousKey;
    QFont m_font;
    QColor m_color;
    double m_progress = 1.0;
    QVariantAnimation *m_transition = nullptr;
};

} // namespace talvenor
