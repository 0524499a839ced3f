#pragma once

#include <QStyledItemDelegate>

namespace talvenor {

// One row of the font picker: the display name at 13 pt over the PostScript name in the caption
// size and the secondary colour, then, at the trailing side, the tag in the small caption size
// and a check mark for the theme's current font. Inset 8 pt at the sides and 5 pt above and below.
class ThemeFontChoiceDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ThemeFontChoiceDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace talvenor
