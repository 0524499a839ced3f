/*
 * Stateless functions that turn a draft's values into a bound definition, a file name, an install
 * decision, window limits or a written package. Callers pass in what is needed, so results depend
 * on the arguments, and writePackageReplacing alone touches the disk. The asset binding works on
 * its own copy of the definition and returns it, which leaves the caller's draft unchanged.
 */
#include "theme_editor/editor/ThemeEditorDocumentRules.h"

#include "theme/ThemeDefinitionValidator.h"
#include "theme/ThemeError.h"
#include "theme/ThemeStore.h"
#include "theme/ThemeVersion.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace talvenor {

namespace {

void bindBackground(ThemeBackgroundSource &layer, ThemeAssetRole role, const ThemeEditorSnapshot::Assets &assets)
{
    // Binding an already bound definition changes nothing, because the first pass leaves this
    // layer with kind image and the second returns here.
    if (layer.kind != ThemeLayerKind::fill)
        return;
    layer.kind = ThemeLayerKind::image;
    layer.asset = assets.contains(role) ? std::optional(role) : std::nullopt;
    layer.scale = 1;
    layer.offset = {};
    layer.clipsToShape = false;
    layer.usesColorUnderImage = true;
}

void bindDecoration(ThemeLayerSource &layer, ThemeAssetRole role, const ThemeEditorSnapshot::Assets &assets)
{
    if (layer.kind != ThemeLayerKind::fill)
        return;
    layer.kind = ThemeLayerKind::image;
    layer.asset = assets.contains(role) ? std::optional(role) : std::nullopt;
    layer.scale = 1;
    layer.offset = {};
    layer.clipsToShape = false;
    layer.fill = std::nullopt;
}

} // namespace

ThemeDefinition themeEditorDocument::assetBoundDefinition(ThemeDefinition definition,
                                                          const ThemeEditorSnapshot::Assets &assets)
{
    bindBackground(definition.capsule.background, ThemeAssetRole::capsuleBackground, assets);
    bindDecoration(definition.capsule.foregroundDecoration, ThemeAssetRole::capsuleForeground, assets);
    bindBackground(definition.resultPanel.background, ThemeAssetRole::panelBackground, assets);
    bindDecoration(definition.resultPanel.foregroundDecoration, ThemeAssetRole::panelForeground, assets);
    return definition;
}

QString themeEditorDocument::proposedExportFileName(const QString &id)
{
    // The length limit is inclusive: an id of exactly kMaximumThemeIdLength characters passes this
    // test, one more character gives the untitled name.
    if (!themeDefinitionValidator::isValidThemeId(id) || id.size() > themeDefinitionValidator::kMaximumThemeIdLength)
        return QString::fromLatin1(kUntitledExportName);
    return id + QStringLiteral(".") + QLatin1String(ThemeStore::kPackageSuffix);
}

themeEditorDocument::AddDecision themeEditorDocument::addDecision(const QString &draftID, const QString &draftVersion,
                                                                  const std::optional<QString> &installedVersion)
{
    // Tested before the installed version, so the built-in id is refused whether or not a version
    // was found for it.
    if (draftID == QLatin1String(ThemeStore::kDefaultThemeId))
        return AddDecision::refuse;
    if (!installedVersion)
        return AddDecision::install;
    if (ThemeVersion::compare(draftVersion, *installedVersion) == ThemeVersion::Comparison::less)
        return AddDecision::confirmDowngrade;
    return AddDecision::confirmReplace;
}

void themeEditorDocument::writePackageReplacing(const PackageWriter &write, const ThemeDefinition &definition,
                                                const ThemeEditorSnapshot::Assets &assets,
                                                const std::optional<ThemeFontAsset> &fontAsset,
                                                const QString &filePath)
{
    const QFileInfo target(filePath);
    // The temporary file goes into the target's own folder because a rename cannot cross file
    // systems. The fresh UUID keeps two exports into one folder from writing to the same name.
    const QString temporary = target.absoluteDir().filePath(
        QStringLiteral(".") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".")
        + QLatin1String(ThemeStore::kPackageSuffix));
    try {
        write(definition, assets, fontAsset, temporary);
    } catch (...) {
        // The writer may fail with part of the file on disk, so that part is removed before the
        // same exception travels on to the caller.
        QFile::remove(temporary);
        throw;
    }
    // rename(2) replaces the target in one step; QFile::rename refuses an existing target.
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target.absoluteFilePath());
    if (std::rename(from.constData(), to.constData()) != 0) {
        // The reason is taken from errno before QFile::remove runs, since that call may overwrite
        // it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        throw ThemeFileError(reason);
    }
}

int themeEditorDocument::maximumHeight(std::optional<int> visibleHeight)
{
    // The minimum wins over a small screen: a visible height of 500 gives 620, and 900 gives 900.
    return std::max(kMinimumHeight, visibleHeight.value_or(kHeightWithoutScreen));
}

QSize themeEditorDocument::constrainedResizeSize(QSize proposed, std::optional<int> visibleHeight)
{
    const int height = std::max(kMinimumHeight, proposed.height());
    if (!visibleHeight)
        return QSize(kWindowWidth, height);
    // maximumHeight is never below kMinimumHeight, so this cap cannot undo the raise above. With a
    // visible height of 900, a proposed 1000 becomes 900 and a proposed 300 becomes 620.
    return QSize(kWindowWidth, std::min(maximumHeight(visibleHeight), height));
}

QList<QKeySequence> themeEditorDocument::redoShortcuts(QList<QKeySequence> platformRedo)
{
    const QKeySequence shiftZ(Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
    if (!platformRedo.contains(shiftZ))
        platformRedo.append(shiftZ);
    return platformRedo;
}

} // namespace talvenor
