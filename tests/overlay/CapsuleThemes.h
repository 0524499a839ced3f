#pragma once

#include "support/TestEnvironment.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemeRecord.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace talvenor::testing {

// A theme as the program ships it in resources/Themes/<folder>, without its images.
inline ThemeRecord shippedCapsuleTheme(const QString &folder)
{
    ThemeRecord record;
    record.definition = themeJson::decode<ThemeDefinition>(
        readFileBytes(sourceDir() + QStringLiteral("/resources/Themes/%1/manifest.json").arg(folder)));
    return record;
}

// The Default Theme as the program ships it.
inline ThemeRecord shippedDefaultCapsuleTheme()
{
    return shippedCapsuleTheme(QStringLiteral("default"));
}

// A navy pill of `size` pixels with a lighter rim, as PNG bytes.
inline QByteArray capsulePillImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), size.height() / 2.0, size.height() / 2.0);
    painter.fillPath(pill, QColor(72, 84, 170));
    QPainterPath body;
    body.addRoundedRect(QRectF(4, 4, size.width() - 8, size.height() - 8), size.height() / 2.0 - 4,
                        size.height() / 2.0 - 4);
    painter.fillPath(body, QColor(26, 30, 62));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A theme with a 200 by 40 capsule, a 3-point gold border and a background image of 240 by 56
// over the capsule colour, not cut to the capsule and 6 points left of centre: it reaches 26
// points out on the left, 14 on the right and 8 above and below.
inline ThemeRecord borderedOverflowCapsuleTheme()
{
    ThemeRecord record = shippedDefaultCapsuleTheme();
    ThemeDefinition &theme = record.definition;
    theme.id = QStringLiteral("bordered-glow");
    theme.capsuleSize = {200, 40};
    theme.palette.primary = {0.10, 0.12, 0.24};
    theme.palette.accent = {0.95, 0.72, 0.20};
    theme.capsule.background = {.kind = ThemeLayerKind::image,
                                .color = {ThemeColorRole::primary, 1, {}},
                                .asset = ThemeAssetRole::capsuleBackground,
                                .scale = 1,
                                .offset = {-6, 0},
                                .clipsToShape = false,
                                .usesColorUnderImage = true};
    theme.capsule.borderEnabled = true;
    theme.capsule.borderWidth = 3;
    theme.capsule.border = {ThemeColorRole::accent, 1, {}};
    theme.feedback.progress = {ThemeColorRole::accent, 0.45, {}};
    record.assets[ThemeAssetRole::capsuleBackground] = capsulePillImage(QSize(240, 56));
    return record;
}

} // namespace talvenor::testing
