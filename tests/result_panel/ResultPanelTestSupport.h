#pragma once

#include "theme/ThemeRecord.h"

namespace talvenor::resultPanelTesting {

// A theme whose result body is set in DejaVu Sans, which the test machines carry.
inline ThemeRecord themeWithBodyFont(double pixelSize = 14, ThemeFontWeight weight = ThemeFontWeight::regular)
{
    ThemeRecord record;
    record.definition.id = QStringLiteral("test");
    record.definition.typography.font.postScriptName = QStringLiteral("DejaVu Sans");
    record.definition.typography.resultBody = {.pointSize = pixelSize, .weight = weight};
    return record;
}

} // namespace talvenor::resultPanelTesting
