#pragma once

#include "screens/history/HistoryPopoverGlyph.h"

#include <QToolButton>

namespace talvenor {

// A small icon button of a history card: the glyph in the secondary text colour, in
// `hoverColour` while the pointer is over it, faded while pressed and more when disabled.
class HistoryIconButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kSide = 20;
    static constexpr int kGlyphSize = 12;

    HistoryIconButton(HistoryPopoverGlyph glyph, QColor hoverColour, QWidget *parent = nullptr);

    void setGlyph(HistoryPopoverGlyph glyph);
    HistoryPopoverGlyph glyph() const { return m_glyph; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    HistoryPopoverGlyph m_glyph;
    QColor m_hoverColour;
    bool m_isHovering = false;
};

} // namespace talvenor
