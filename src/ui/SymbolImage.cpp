#include "ui/SymbolImage.h"

#include <QFile>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>

// At file scope: the resource initialiser's name must not carry a namespace.
static void initSymbolImages()
{
    Q_INIT_RESOURCE(symbols);
}

namespace talvenor::symbolImage {

namespace {

QString resourcePath(const QString &name)
{
    static const bool isRegistered = [] {
        initSymbolImages();
        return true;
    }();
    Q_UNUSED(isRegistered);
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

QPixmap draw(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The symbols are drawn in black ink: it takes the colour asked for.
    QByteArray svg = file.readAll();
    svg.replace("#000", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

} // namespace

bool exists(const QString &name)
{
    return QFile::exists(resourcePath(name));
}

QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    // Headings and rows ask for the same few symbols again on every state or language change:
    // each colour and size is drawn once and then served from Qt's pixmap cache.
    const QString cacheKey = QStringLiteral("talvenor.symbol/%1/%2/%3/%4")
                                 .arg(name, color.name(QColor::HexArgb))
                                 .arg(size)
                                 .arg(devicePixelRatio);
    QPixmap cached;
    if (QPixmapCache::find(cacheKey, &cached))
        return cached;
    QPixmap drawn = draw(name, color, size, devicePixelRatio);
    if (!drawn.isNull())
        QPixmapCache::insert(cacheKey, drawn);
    return drawn;
}

QIcon icon(const QString &name, const QColor &color, int size)
{
    QIcon result;
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(pixmap(name, color, size, ratio));
    return result;
}

} // namespace talvenor::symbolImage
