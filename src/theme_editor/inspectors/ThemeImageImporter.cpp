/*
 * Imports a picture file into one of the theme's image roles and keeps the last outcome for each
 * role. importFile hands the path to a pool thread, where prepare reads and normalises it; the
 * result is posted back to the main thread, where finish either records the error or lets apply
 * change the draft. A generation number taken at the start ties a result to its import, and the
 * importing flag admits one import at a time. Both are touched on the main thread alone, as are
 * the draft and the feedback.
 */
#include "theme_editor/inspectors/ThemeImageImporter.h"

#include "core/LanguageManager.h"
#include "core/MainThreadQueue.h"
#include "platform/RegularFile.h"
#include "theme/ThemeDefinition.h"
#include "theme/ThemeImageChecks.h"
#include "theme/ThemeTokenResolution.h"
#include "theme/ThemeError.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/inspectors/ThemeInspectorGeometry.h"

#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

namespace talvenor {

namespace {

// The byte limit of a normalised image.
constexpr qint64 kNormalizedImageBytes = 4'194'304;

// The role's layer made an image layer showing the role's image: a fill layer starts over with
// scale 1, no offset and no clipping; an image layer keeps its settings.
void showImage(ThemeDefinition &definition, ThemeAssetRole role)
{
    ThemeSurfaceStyle &surface = definition.*themeAssetRole::surfaceKeyPath(role);
    if (themeAssetRole::isBackgroundRole(role)) {
        ThemeBackgroundSource &layer = surface.background;
        // The braces build a new layer before the assignment, so the old colour can still be read
        // and is carried over.
        if (layer.kind != ThemeLayerKind::image)
            layer = {.kind = ThemeLayerKind::image,
                     .color = layer.color,
                     .asset = role,
                     .scale = 1,
                     .offset = {},
                     .clipsToShape = false,
                     .usesColorUnderImage = false};
        layer.asset = role;
    } else {
        ThemeLayerSource &layer = surface.foregroundDecoration;
        if (layer.kind != ThemeLayerKind::image)
            layer = {.kind = ThemeLayerKind::image, .fill = std::nullopt, .asset = role, .scale = 1, .offset = {},
                     .clipsToShape = false};
        layer.asset = role;
    }
}

void capScale(ThemeDefinition &definition, ThemeAssetRole role, double bound)
{
    ThemeSurfaceStyle &surface = definition.*themeAssetRole::surfaceKeyPath(role);
    double &scale = themeAssetRole::isBackgroundRole(role) ? surface.background.scale : surface.foregroundDecoration.scale;
    // This lowers a scale but never raises it: with a bound of 2, a scale of 3 becomes 2 and 1.5
    // stays. A NaN scale becomes the bound, since std::min returns its first argument when the
    // comparison fails.
    scale = std::min(bound, scale);
}

double area(QSizeF size)
{
    return size.width() * size.height();
}

double longerSide(QSizeF size)
{
    return std::max(size.width(), size.height());
}

} // namespace

themeImageImport::Prepared themeImageImport::prepare(const QString &path)
{
    // A refused read or a ThemeError ends up in error with png left empty, so the caller must test
    // error before using png.
    Prepared prepared;
    prepared.fileName = QFileInfo(path).fileName();
    regularFile::Contents contents = regularFile::read(path, themeImageChecks::kImportImageBytes);
    if (contents.refusal != regularFile::Refusal::none) {
        prepared.error = regularFile::describe(contents.refusal, path, themeImageChecks::kImportImageBytes, contents.detail);
        return prepared;
    }
    // Taken from the original bytes, because normalising may shrink the picture and apply compares
    // the two sizes later.
    prepared.sourceSize = themeImagePixelSize(contents.bytes);
    try {
        prepared.png = themeImageChecks::normalizeImage(contents.bytes, kNormalizedImageBytes);
    } catch (const ThemeError &error) {
        prepared.error = error.message();
    }
    return prepared;
}

std::optional<QSizeF> themeImageImport::pixelSize(const QByteArray &data)
{
    return themeImagePixelSize(data);
}

ThemeImageImporter::ThemeImageImporter(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

ThemeImageImporter::~ThemeImageImporter() = default;

void ThemeImageImporter::chooseAndImport(ThemeAssetRole role)
{
    if (m_isImporting)
        return;
    const std::optional<QString> path = m_dependencies.dialogs.chooseImage();
    if (path)
        importFile(role, *path);
}

void ThemeImageImporter::importFile(ThemeAssetRole role, const QString &path)
{
    if (m_isImporting)
        return;
    setImporting(true);
    const quint64 generation = ++m_generation;
    // The worker only carries this pointer along. It is tested on the main thread, where the
    // importer lives, so the importer cannot be destroyed between the test and the call to finish.
    QPointer<ThemeImageImporter> self(this);
    // Reached here first, so the queue belongs to the main thread.
    MainThreadQueue &mainThread = MainThreadQueue::shared();
    QThreadPool::globalInstance()->start([self = std::move(self), &mainThread, role, generation, path]() mutable {
        themeImageImport::Prepared prepared = themeImageImport::prepare(path);
        mainThread.post(
            [self = std::move(self), role, generation, prepared = std::move(prepared)]() mutable {
                if (self)
                    self->finish(role, generation, std::move(prepared));
            });
    });
}

void ThemeImageImporter::finish(ThemeAssetRole role, quint64 generation, themeImageImport::Prepared prepared)
{
    // A reset has already cleared the importing flag, and a newer import may have set it again, so
    // an outdated result must leave before touching it.
    if (generation != m_generation)
        return;
    setImporting(false);
    if (prepared.error) {
        m_feedback[role] = {.fileName = prepared.fileName, .dimensions = std::nullopt, .wasDownsampled = false,
                            .error = prepared.error};
        Q_EMIT feedbackChanged();
    } else {
        apply(role, prepared);
    }
    Q_EMIT importFinished(role);
}

void ThemeImageImporter::apply(ThemeAssetRole role, const themeImageImport::Prepared &prepared)
{
    ThemeEditorDraft &draft = m_dependencies.draft;
    draft.performGrouped(localizedString(QStringLiteral("theme.editor.replace_image")), [&] {
        ThemeEditorDraft::Assets assets = draft.assets();
        assets[role] = prepared.png;
        draft.setAssets(std::move(assets));
        ThemeEditorDraft::AssetNames names = draft.assetNames();
        names[role] = prepared.fileName;
        draft.setAssetNames(std::move(names));

        // Measured after setAssets, since assetPixelSize reads the draft: this is the size of the
        // normalised PNG, from which the scale bound is computed.
        const std::optional<QSizeF> stored = assetPixelSize(role);
        ThemeDefinition definition = draft.definition();
        showImage(definition, role);
        capScale(definition, role, themeInspectorGeometry::imageScaleUpperBound(stored));
        draft.setDefinition(std::move(definition));

        // A source of 4000 × 1000 stored as 2000 × 500 counts as downsampled. One stored merely
        // turned, 3000 × 2000 as 2000 × 3000, does not, because longer side and area are
        // unchanged. If either size is unknown the answer is false.
        const bool wasDownsampled = prepared.sourceSize && stored
            && (longerSide(*prepared.sourceSize) > longerSide(*stored) || area(*prepared.sourceSize) > area(*stored));
        m_feedback[role] = {.fileName = prepared.fileName,
                            .dimensions = stored ? std::optional<QSize>(stored->toSize()) : std::nullopt,
                            .wasDownsampled = wasDownsampled,
                            .error = std::nullopt};
        if (m_dependencies.clearStatus)
            m_dependencies.clearStatus();
    });
    Q_EMIT feedbackChanged();
}

void ThemeImageImporter::removeImage(ThemeAssetRole role)
{
    ThemeEditorDraft &draft = m_dependencies.draft;
    draft.performGrouped(localizedString(QStringLiteral("theme.editor.remove_image")), [&] { draft.removeAsset(role); });
    if (m_feedback.erase(role) > 0)
        Q_EMIT feedbackChanged();
    if (m_dependencies.clearStatus)
        m_dependencies.clearStatus();
}

void ThemeImageImporter::reset()
{
    // The worker is not stopped; raising the number makes finish ignore what it delivers, and
    // clearing the flag lets a new import start meanwhile.
    ++m_generation;
    setImporting(false);
    if (m_feedback.empty())
        return;
    m_feedback.clear();
    Q_EMIT feedbackChanged();
}

std::optional<QSizeF> ThemeImageImporter::assetPixelSize(ThemeAssetRole role) const
{
    const auto &assets = m_dependencies.draft.assets();
    const auto image = assets.find(role);
    if (image == assets.end())
        return std::nullopt;
    return themeImageImport::pixelSize(image->second.bytes());
}

void ThemeImageImporter::setImporting(bool isImporting)
{
    // The signal is sent on a change only, so reset can call this when nothing is running.
    if (m_isImporting == isImporting)
        return;
    m_isImporting = isImporting;
    Q_EMIT importingChanged(isImporting);
}

} // namespace talvenor
