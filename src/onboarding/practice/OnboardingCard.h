#pragma once

#include "ui/CachedDropShadow.h"

#include <QWidget>

class QPainter;

namespace talvenor {

// The white, rounded card an onboarding page shows in the shell's preview column. Its shadow is
// painted in the room around the body, inside the card's own bounds, from an image blurred once
// per size, so the drifting backdrop and the live content over it repaint without a new blur.
// That room is the card's contents margins: a layout set on the card lays out the body alone,
// and whoever places the card by its body grows it by shadowMargins() (the page shell does).
class OnboardingCard : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kCornerRadius = 16;

    // The room around the body that the shadow takes, on each side.
    QMargins shadowMargins() const;

protected:
    explicit OnboardingCard(QWidget *parent = nullptr);

    // What a card draws on its white body, clipped to the rounded corners and under the body's
    // light edge; `body` is the body's rectangle in the card's coordinates.
    virtual void paintBody(QPainter &painter, const QRectF &body);

    void paintEvent(QPaintEvent *event) override;

private:
    CachedDropShadow m_shadow;
};

} // namespace talvenor
