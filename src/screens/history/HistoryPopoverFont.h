#pragma once

#include <QFont>

namespace talvenor {

// The desktop's own font family at a pixel size, as every text of the popover is set.
inline QFont systemFontOfPixelSize(int pixelSize)
{
    QFont font;
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace talvenor
