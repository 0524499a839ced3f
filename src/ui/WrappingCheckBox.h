#pragma once

#include <QCheckBox>

namespace talvenor {

// A checkbox whose label wraps onto further lines within the widget's maximum width, the
// indicator beside its first line; the whole widget takes the click. Without a maximum width it
// stays on one line as QCheckBox does.
class WrappingCheckBox : public QCheckBox {
    Q_OBJECT
public:
    explicit WrappingCheckBox(const QString &text, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    struct Parts {
        QRect indicator;
        QRect label;
        QRect whole() const { return indicator | label; }
    };
    // Where the indicator and the label's lines go when the widget is `width` wide.
    Parts partsFor(int width) const;
};

} // namespace talvenor
