#pragma once

#include <QColor>
#include <QWidget>

namespace talvenor {

// The small drawn symbol in front of a capsule's line: a check mark for a delivered text, a
// warning triangle for a failure, a circular arrow for the offer to retry. Main thread only.
class CapsuleSymbol : public QWidget {
    Q_OBJECT
public:
    enum class Kind { none, checkmark, warning, retry };
    static constexpr int kSize = 14;

    explicit CapsuleSymbol(QWidget *parent = nullptr);

    // Hidden for `none`.
    void setSymbol(Kind kind, const QColor &color);
    Kind kind() const { return m_kind; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind = Kind::none;
    QColor m_color;
};

} // namespace talvenor
