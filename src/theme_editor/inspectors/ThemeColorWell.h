#pragma once

#include <QAbstractButton>
#include <QColor>

namespace talvenor {

// A 44 × 20 swatch button showing one opaque colour in a rounded frame; at least 28 pt high
// so it lines up with the inspector's rows. Clicking it is the owner's business (the palette
// opens the colour dialog). Disabled, it ignores clicks and is drawn at 0.58 opacity.
class ThemeColorWell final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSwatchSize{44, 20};

    explicit ThemeColorWell(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color = Qt::black;
};

} // namespace talvenor
