#pragma once

#include <QColor>
#include <QWidget>

namespace talvenor {

// The painted status mark of a permission row: a 12-pixel dot, green or red, or a filled
// circle with a check mark (green) or an exclamation mark (orange). The mark's glyph is cut out
// in the window colour, so it reads on light and dark backgrounds.
class PermissionStatusIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Look { dot, symbol };

    static inline const QColor kGrantedColor{0x34, 0xC7, 0x59};
    static inline const QColor kDeniedDotColor{0xFF, 0x3B, 0x30};
    static inline const QColor kDeniedSymbolColor{0xFF, 0x95, 0x00};
    static constexpr int kWidth = 24;
    static constexpr int kDotDiameter = 12;
    static constexpr int kSymbolDiameter = 20;

    explicit PermissionStatusIndicator(QWidget *parent = nullptr);

    void setState(Look look, bool isGranted);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look m_look = Look::symbol;
    bool m_isGranted = false;
};

} // namespace talvenor
