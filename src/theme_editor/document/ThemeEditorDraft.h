#pragma once

#include "platform/Clock.h"
#include "theme/ThemeEditorSnapshot.h"
#include "theme/ThemeRecord.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoStack>
#include <QUuid>

#include <functional>
#include <optional>

namespace talvenor {

// The document of the theme editor: the theme being edited, the state it was last loaded or
// saved in, and the rules that turn a stream of small edits into the undo steps a person
// expects.
//
// - Every recorded change is registered against the snapshot taken before it.
// - Changes to the same tokens at most 0.7 s apart (the window slides with each edit), or made
//   while one control's input session is open, merge into one step. Merging is not pushing:
//   the step already on the stack keeps the state from before the first edit of the run.
// - A transaction collects any number of changes into one step, or none when it changed
//   nothing; a reverted transaction leaves none either.
// - Restoring a snapshot (undo, redo, load, reset) never records itself as a change.
// - Undo and redo are refused while a transaction is open: undoing under a running image drag
//   would let the drag's commit bring the undone edit back.
//
// Steps go to the editor window's QUndoStack, held weakly; without one the edits still apply
// and the merging state still advances, but no step is registered. Main thread only.
class ThemeEditorDraft : public QObject {
    Q_OBJECT
public:
    using Assets = ThemeEditorSnapshot::Assets;
    using AssetNames = ThemeEditorSnapshot::AssetNames;

    static constexpr auto kCoalescingWindow = std::chrono::milliseconds(700);
    static constexpr auto kUntitledThemeID = "untitled-theme";
    static constexpr auto kUntitledThemeName = "Untitled Theme";
    // The Default Theme's description, which a new theme takes over.
    static constexpr auto kDefaultThemeDescription = "A dark capsule and a light result panel.";

    struct Dependencies {
        // The 0.7 s merging window's time.
        Clock &clock;
        // The built-in default theme: every new untitled theme starts as a copy of it.
        ThemeDefinition defaultDefinition;
    };

    // An untitled theme by `author`, clean, with no undo history.
    ThemeEditorDraft(Dependencies dependencies, const QString &author, QObject *parent = nullptr);
    ~ThemeEditorDraft() override;

    const ThemeDefinition &definition() const { return m_current.definition; }
    const Assets &assets() const { return m_current.assets; }
    const std::optional<ThemeFontAsset> &fontAsset() const { return m_current.fontAsset; }
    const AssetNames &assetNames() const { return m_current.assetNames; }
    // The library theme the draft was opened from; none for an untitled theme or a file.
    const std::optional<QString> &sourceThemeID() const { return m_sourceThemeID; }
    // The definition as last loaded or saved.
    const ThemeDefinition &baseline() const { return m_baseline.definition; }

    // Each of these three records the change (see the class comment).
    void setDefinition(ThemeDefinition definition);
    void setAssets(Assets assets);
    void setFontAsset(std::optional<ThemeFontAsset> fontAsset);
    // Records nothing by itself: names travel with the image edit they belong to.
    void setAssetNames(AssetNames names);
    // Lower-cases the id and records it like any definition edit.
    void setThemeID(const QString &id);

    // Not owned; the draft forgets it when it is destroyed.
    void setUndoStack(QUndoStack *stack);
    QUndoStack *undoStack() const { return m_undoStack; }

    ThemeEditorSnapshot snapshot() const { return m_current; }
    ThemeEditorSnapshot baselineSnapshot() const { return m_baseline; }
    // Whether definition, images or font differ from the baseline; names alone never count.
    bool isDirty() const;

    // A control's edits merge into one step from its begin to its end, however far apart.
    // Beginning an id that is already current changes nothing; ending one that is not current
    // changes nothing.
    void beginInputSession(const QUuid &id);
    void endInputSession(const QUuid &id);
    // The next change starts a new step.
    void endCoalescing();

    // A begin while one is open joins it and keeps the first start state.
    void beginTransaction();
    // Closes the open transaction as one step named `actionName` (none when nothing changed).
    void commitTransaction(const QString &actionName);
    // Puts the state from the transaction's begin back, registering nothing.
    void revertTransaction();
    bool isTransactionOpen() const { return m_transaction.has_value(); }
    // Runs `changes` as one step named `actionName`, or, inside an open transaction (an image
    // drag), as part of it.
    void performGrouped(const QString &actionName, const std::function<void()> &changes);

    // The scale and offset of the layer that shows the role's image; nothing else changes and
    // no range is enforced here.
    void setImageTransform(ThemeAssetRole role, double scale, ThemeOffset offset);
    // The role's image, its file name and the layer's reference to it; two changes.
    void removeAsset(ThemeAssetRole role);

    // Writes the four fields without recording a change.
    void restoreSnapshot(const ThemeEditorSnapshot &snapshot);

    // A new untitled theme by `author`: clean, no undo history.
    void startUntitled(const QString &author);
    // The record's theme, clean, with names empty and the undo history forgotten; an open
    // transaction is dropped without restoring it.
    void load(const ThemeRecord &record, std::optional<QString> sourceThemeID);
    // The current state becomes the baseline; the undo history stays.
    void markSaved();
    // The baseline back as one step named "theme.editor.reset" (none when already there).
    void resetToBaseline();

    // Undo and redo through the draft are refused while a transaction is open.
    bool canUndo() const;
    bool canRedo() const;
    bool undo();
    bool redo();

Q_SIGNALS:
    void definitionChanged();
    void assetsChanged();
    void fontAssetChanged();
    void assetNamesChanged();
    void sourceThemeIDChanged();
    void baselineChanged();
    // canUndo() or canRedo() may have changed (a transaction opened or closed).
    void undoAvailabilityChanged();

private:
    class SnapshotStep;

    ThemeDefinition untitledDefinition(const QString &author) const;
    void registerChange(const ThemeEditorSnapshot &previous);
    void registerUndo(const ThemeEditorSnapshot &snapshot, const QString &actionName);
    // Called by a step when the stack undoes or redoes it: brings `target` back and returns the
    // state it replaced.
    ThemeEditorSnapshot swapForStep(const ThemeEditorSnapshot &target);
    void setTransaction(std::optional<ThemeEditorSnapshot> transaction);

    Clock &m_clock;
    const ThemeDefinition m_defaultDefinition;
    ThemeEditorSnapshot m_current;
    ThemeEditorSnapshot m_baseline;
    std::optional<QString> m_sourceThemeID;
    QPointer<QUndoStack> m_undoStack;
    bool m_isRestoring = false;
    std::optional<ThemeEditorSnapshot> m_transaction;
    std::optional<QUuid> m_inputSession;
    // Set only while merging; the key of the last recorded change.
    std::optional<QString> m_coalescingField;
    std::optional<MonotonicTime> m_lastChange;
};

} // namespace talvenor
