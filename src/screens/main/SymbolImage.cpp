/*
 * Turns bundled SVG symbols into pixmaps and icons of a given colour and size. A name becomes a
 * resource path, the black ink is swapped in the SVG text, and the result is rendered on a
 * transparent image. A name without a file, or an SVG that does not load, gives a null pixmap.
 */
#include "screens/main/SymbolImage.h"

#include <QFile>
#include <QPainter>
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
    // Runs once, on the first path asked for, so the resources are registered before any lookup
    // here.
    static const bool isRegistered = [] {
        initSymbolImages();
        return true;
    }();
    Q_UNUSED(isRegistered);
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

} // namespace

bool exists(const QString &name)
{
    return QFile::exists(resourcePath(name));
}

QPixmap pixmap(const QString &name, const QColor &color, int size, qreal devicePixelRatio)
{
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The symbols are drawn in black ink: it takes the colour asked for.
    QByteArray svg = file.readAll();
    // HexRgb leaves out the alpha, which the painter's opacity brings back below.
    svg.replace("#000", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid())
        return {};
    // Size 16 at ratio 2 gives 32 x 32 real pixels; with the ratio set on the image, painting
    // still uses 16 x 16 units.
    QPixmap image(QSize(size, size) * devicePixelRatio);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(0, 0, size, size));
    return image;
}

QIcon icon(const QString &name, const QColor &color, int size)
{
    QIcon result;
    for (const qreal ratio : {1.0, 2.0})
        result.addPixmap(pixmap(name, color, size, ratio));
    return result;
}

} // namespace talvenor::symbolImage
