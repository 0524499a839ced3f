#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace talvenor::symbolImage {

// The small line symbols the main window draws beside its texts, bundled with the program so
// they look the same without an icon theme or an emoji font. `name` is the symbol's name
// ("lock.shield.fill"); the symbol's ink takes `color`, its cut-outs stay white. A null pixmap
// when no symbol has that name.
QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);
QIcon icon(const QString &name, const QColor &color, int size);
bool exists(const QString &name);

} // namespace talvenor::symbolImage
