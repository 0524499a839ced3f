#pragma once

#include "theme/ThemeEditorSnapshot.h"

#include <QKeySequence>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace talvenor {

// The rules of the theme editor's document that hold apart from any window: what the previews
// and a saved package make of fill layers, the file name an export proposes, what Add to Themes
// asks before it installs, how a package replaces an earlier file, and the window's size rule.
// Pure; main thread for the file write.
namespace themeEditorDocument {

inline constexpr int kWindowWidth = 1272;
inline constexpr int kMinimumHeight = 620;
// The height a window without any screen is limited to.
inline constexpr int kHeightWithoutScreen = 760;
inline constexpr auto kUntitledExportName = "untitled-theme.tlvtheme";

// Each of the four layers of kind fill becomes an image layer showing its own role's image when
// `assets` holds one (none otherwise), at scale 1 and offset 0 without clipping; a background
// keeps its colour and shows it under the image, a foreground decoration loses its fill. Image
// layers stay as they are.
ThemeDefinition assetBoundDefinition(ThemeDefinition definition, const ThemeEditorSnapshot::Assets &assets);

// "<id>.tlvtheme" for an id the theme rules accept, else "untitled-theme.tlvtheme": an id holding
// "/" would otherwise propose a folder.
QString proposedExportFileName(const QString &id);

// What Add to Themes does before installing.
enum class AddDecision {
    // "default" is the built-in theme's id: refused with an alert.
    refuse,
    // A new id: installed without a question.
    install,
    // The draft's version is lower than the installed one.
    confirmDowngrade,
    // Equal, higher or unordered versions.
    confirmReplace,
};
AddDecision addDecision(const QString &draftID, const QString &draftVersion,
                        const std::optional<QString> &installedVersion);

// Writes the package under a hidden temporary name in the destination folder and renames it
// over `filePath` only once it is complete, so a failed export leaves an earlier file as it was.
// Throws the writer's ThemeError, or ThemeFileError when the rename fails.
using PackageWriter = std::function<void(const ThemeDefinition &, const ThemeEditorSnapshot::Assets &,
                                         const std::optional<ThemeFontAsset> &, const QString &)>;
void writePackageReplacing(const PackageWriter &write, const ThemeDefinition &definition,
                           const ThemeEditorSnapshot::Assets &assets, const std::optional<ThemeFontAsset> &fontAsset,
                           const QString &filePath);

// The largest height the window may take on a screen whose usable height is `visibleHeight`
// (none: no screen at all).
int maximumHeight(std::optional<int> visibleHeight);
// A proposed size as the window takes it: the fixed width, the height between 620 and the limit.
QSize constrainedResizeSize(QSize proposed, std::optional<int> visibleHeight);

// The redo keys: the platform's, with Ctrl+Shift+Z added unless it is one of them already. A key
// listed twice for one action is an ambiguous shortcut, which Qt then refuses to trigger.
QList<QKeySequence> redoShortcuts(QList<QKeySequence> platformRedo);

} // namespace themeEditorDocument

} // namespace talvenor
