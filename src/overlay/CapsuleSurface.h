#pragma once

#include "overlay/CapsuleSymbol.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QLabel;

namespace talvenor {

// One line of the capsule: an optional symbol, then the text at an opacity of the content colour.
struct CapsuleRow {
    CapsuleSymbol::Kind symbol = CapsuleSymbol::Kind::none;
    QColor symbolColor;
    QString text;
    double textOpacity = 1.0;
    // Room between the symbol and the text.
    int spacing = 6;
    // Texts the row may switch to within its look: the capsule keeps the width of a row with a
    // symbol and the widest of them, so the switch never resizes it.
    QStringList reservedTexts;

    // A line of text alone.
    static CapsuleRow line(const QString &text, double textOpacity = 1.0)
    {
        return {CapsuleSymbol::Kind::none, QColor(), text, textOpacity, 6, {}};
    }
};

// The capsule window's body: the rounded background, the transcription progress filling it
// from the leading edge, and one row of symbol and text. Main thread only.
class CapsuleSurface : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCornerRadius = 16;

    explicit CapsuleSurface(Qt::WindowFlags flags);

    void setRow(const CapsuleRow &row);
    const CapsuleRow &row() const { return m_row; }
    // The part of the capsule filled by the progress, 0 to 1; none draws no fill.
    void setProgress(std::optional<double> fraction);
    std::optional<double> progress() const { return m_progress; }
    // The cancel offer: the danger colours in place of the usual ones.
    void setDanger(bool danger);
    bool isDanger() const { return m_isDanger; }

    QPainterPath outline() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyTextColour();
    void reserveTextWidth(const QStringList &texts);

    CapsuleSymbol *m_symbol = nullptr;
    QLabel *m_label = nullptr;
    CapsuleRow m_row;
    std::optional<double> m_progress;
    bool m_isDanger = false;
};

} // namespace talvenor
