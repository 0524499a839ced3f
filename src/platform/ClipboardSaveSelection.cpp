/*
 * Cuts the formats a clipboard owner offers down to those to save, keeping the owner's order. It
 * first chooses which image format to keep, then walks the list once, dropping the fixed left-out
 * names, repeats and other image formats.
 */
#include "platform/ClipboardSaveSelection.h"

#include <algorithm>

namespace talvenor::clipboardSaveSelection {

namespace {

bool isLeftOut(const QString &format)
{
    static const QStringList kLeftOut{
        QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("BITMAP"), QStringLiteral("PIXMAP"),
        QStringLiteral("application/x-qt-image")};
    return kLeftOut.contains(format);
}

bool isImage(const QString &format)
{
    return format.startsWith(QLatin1String("image/"), Qt::CaseInsensitive);
}

} // namespace

QStringList formatsToSave(const QStringList &offered)
{
    const QString png = QStringLiteral("image/png");
    const auto firstImage = std::find_if(offered.begin(), offered.end(), isImage);
    // PNG wins wherever it stands: image/bmp, text/plain, image/png keeps the last two. Without
    // PNG the first image stays.
    const QString keptImage = offered.contains(png, Qt::CaseInsensitive) ? png
        : firstImage != offered.end()                                   ? *firstImage
                                                                         : QString();
    QStringList kept;
    for (const QString &format : offered) {
        if (isLeftOut(format) || kept.contains(format))
            continue;
        // Ignoring case lets an offered "image/PNG" match the lower-case name chosen above.
        if (isImage(format) && format.compare(keptImage, Qt::CaseInsensitive) != 0)
            continue;
        kept << format;
    }
    return kept;
}

} // namespace talvenor::clipboardSaveSelection
