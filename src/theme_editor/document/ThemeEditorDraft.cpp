/*
 * Holds the theme being edited as a current state beside a saved baseline, and records edits as
 * steps on an undo stack supplied from outside. The setters for definition, images and font
 * replace their part, emit its signal and hand the earlier state to registerChange(), which merges
 * the edit into the last step or pushes a new one. An open transaction suspends this, and its
 * commit pushes one step for everything inside. Undo and redo return through swapForStep(), which
 * exchanges whole snapshots while recording is off.
 */
#include "theme_editor/document/ThemeEditorDraft.h"

#include "core/LanguageManager.h"

#include <QUndoCommand>

namespace talvenor {

namespace {

// The image layer's scale and offset for the role: a background role's image lives in its
// surface's background, a foreground role's in its foreground decoration.
template<typename Visit>
void visitImageLayer(ThemeDefinition &definition, ThemeAssetRole role, Visit &&visit)
{
    // A pointer to member applied to `definition`, so the visitor writes into the caller's copy.
    // Both branches are compiled for every visitor, which is why the visitors take `auto &`.
    ThemeSurfaceStyle &surface = definition.*themeAssetRole::surfaceKeyPath(role);
    if (themeAssetRole::isBackgroundRole(role))
        visit(surface.background);
    else
        visit(surface.foregroundDecoration);
}

} // namespace

// One undo step: the state on the other side of it. The stack runs redo() when the step is
// pushed; the draft is already in that state then, so the first redo is skipped. Every later
// undo or redo brings the held state back and holds the one it replaced.
class ThemeEditorDraft::SnapshotStep final : public QUndoCommand {
public:
    SnapshotStep(ThemeEditorDraft &draft, ThemeEditorSnapshot other, const QString &actionName)
        : QUndoCommand(actionName)
        , m_draft(&draft)
        , m_other(std::move(other))
    {
    }

    // Undo and redo are the same exchange. For an edit from A to B the step holds A; undo restores
    // A and keeps B, and redo restores B and keeps A.
    void undo() override { swap(); }
    void redo() override
    {
        if (m_isPushed)
            swap();
        m_isPushed = true;
    }

private:
    void swap()
    {
        if (m_draft)
            m_other = m_draft->swapForStep(m_other);
    }

    // The stack may outlive the draft; the pointer is then null and the step does nothing.
    QPointer<ThemeEditorDraft> m_draft;
    ThemeEditorSnapshot m_other;
    bool m_isPushed = false;
};

ThemeEditorDraft::ThemeEditorDraft(Dependencies dependencies, const QString &author, QObject *parent)
    : QObject(parent)
    , m_clock(dependencies.clock)
    , m_defaultDefinition(std::move(dependencies.defaultDefinition))
{
    m_current.definition = untitledDefinition(author);
    // Starting equal to the baseline, a new draft is not dirty.
    m_baseline.definition = m_current.definition;
}

ThemeEditorDraft::~ThemeEditorDraft() = default;

// The name, and the description it takes over from the Default Theme, in the interface language
// (English without one); the id stays as it is.
ThemeDefinition ThemeEditorDraft::untitledDefinition(const QString &author) const
{
    const auto interfaceText = [](const QString &key, const QString &english) {
        const QString text = localizedString(key);
        return text == key ? english : text;
    };
    ThemeDefinition definition = m_defaultDefinition;
    definition.id = QString::fromLatin1(kUntitledThemeID);
    definition.name = interfaceText(QStringLiteral("theme.editor.untitled_name"), QString::fromLatin1(kUntitledThemeName));
    // Replaced only while it is still the standard English text; a default definition with another
    // description keeps it.
    if (definition.themeDescription == QLatin1String(kDefaultThemeDescription))
        definition.themeDescription =
            interfaceText(QStringLiteral("theme.default_description"), QString::fromLatin1(kDefaultThemeDescription));
    definition.author = author;
    return definition;
}

void ThemeEditorDraft::setDefinition(ThemeDefinition definition)
{
    // The whole state is copied before the change, because a step holds a full snapshot. Setting
    // an equal value emits nothing and registers nothing.
    ThemeEditorSnapshot previous = m_current;
    const bool isChange = !(definition == m_current.definition);
    m_current.definition = std::move(definition);
    if (isChange)
        Q_EMIT definitionChanged();
    registerChange(previous);
}

void ThemeEditorDraft::setAssets(Assets assets)
{
    ThemeEditorSnapshot previous = m_current;
    const bool isChange = assets != m_current.assets;
    m_current.assets = std::move(assets);
    if (isChange)
        Q_EMIT assetsChanged();
    registerChange(previous);
}

void ThemeEditorDraft::setFontAsset(std::optional<ThemeFontAsset> fontAsset)
{
    ThemeEditorSnapshot previous = m_current;
    const bool isChange = fontAsset != m_current.fontAsset;
    m_current.fontAsset = std::move(fontAsset);
    if (isChange)
        Q_EMIT fontAssetChanged();
    registerChange(previous);
}

void ThemeEditorDraft::setAssetNames(AssetNames names)
{
    // Names bypass registerChange(), so outside a transaction a change of names alone makes no
    // step. They still travel inside the snapshots and come back with undo.
    if (names == m_current.assetNames)
        return;
    m_current.assetNames = std::move(names);
    Q_EMIT assetNamesChanged();
}

void ThemeEditorDraft::setThemeID(const QString &id)
{
    ThemeDefinition definition = m_current.definition;
    definition.id = id.toLower();
    setDefinition(std::move(definition));
}

void ThemeEditorDraft::setUndoStack(QUndoStack *stack)
{
    // Signals of the former stack must no longer reach this draft.
    if (m_undoStack)
        disconnect(m_undoStack, nullptr, this, nullptr);
    m_undoStack = stack;
    if (stack) {
        connect(stack, &QUndoStack::canUndoChanged, this, &ThemeEditorDraft::undoAvailabilityChanged);
        connect(stack, &QUndoStack::canRedoChanged, this, &ThemeEditorDraft::undoAvailabilityChanged);
    }
    Q_EMIT undoAvailabilityChanged();
}

bool ThemeEditorDraft::isDirty() const
{
    // Compared by value, so undoing or retyping back to the saved state makes the draft clean
    // again. Asset names do not count.
    return !(m_current.definition == m_baseline.definition) || m_current.assets != m_baseline.assets
        || m_current.fontAsset != m_baseline.fontAsset;
}

void ThemeEditorDraft::beginInputSession(const QUuid &id)
{
    // Beginning the same session again keeps its step open; another id closes the previous one, so
    // the next edit starts a new step.
    if (m_inputSession == id)
        return;
    m_coalescingField.reset();
    m_inputSession = id;
}

void ThemeEditorDraft::endInputSession(const QUuid &id)
{
    // A late end is ignored: if A begins, then B begins, then A ends, the session of B goes on.
    if (m_inputSession != id)
        return;
    m_coalescingField.reset();
    m_inputSession.reset();
}

void ThemeEditorDraft::endCoalescing()
{
    m_coalescingField.reset();
    m_inputSession.reset();
}

void ThemeEditorDraft::beginTransaction()
{
    // A second begin keeps the first starting state, so the commit still covers everything since
    // then.
    if (m_transaction)
        return;
    endCoalescing();
    setTransaction(m_current);
}

void ThemeEditorDraft::commitTransaction(const QString &actionName)
{
    if (!m_transaction)
        return;
    // Taken out first, since closing the transaction destroys the stored snapshot.
    const ThemeEditorSnapshot start = std::move(*m_transaction);
    setTransaction(std::nullopt);
    // Pushed directly, without merging. A transaction that ends where it began leaves no step.
    if (!(start == m_current))
        registerUndo(start, actionName);
    endCoalescing();
}

void ThemeEditorDraft::revertTransaction()
{
    if (!m_transaction)
        return;
    const ThemeEditorSnapshot start = std::move(*m_transaction);
    setTransaction(std::nullopt);
    // Restoring does not record, so a reverted transaction leaves nothing on the stack.
    restoreSnapshot(start);
    endCoalescing();
}

void ThemeEditorDraft::performGrouped(const QString &actionName, const std::function<void()> &changes)
{
    // Inside an open transaction the changes simply join it; the outer commit records them under
    // its own name, and this one goes unused.
    if (m_transaction) {
        changes();
        return;
    }
    beginTransaction();
    changes();
    commitTransaction(actionName);
}

void ThemeEditorDraft::setTransaction(std::optional<ThemeEditorSnapshot> transaction)
{
    const bool wasOpen = m_transaction.has_value();
    m_transaction = std::move(transaction);
    // canUndo() and canRedo() refuse while a transaction is open, so opening or closing one
    // changes their answers.
    if (wasOpen != m_transaction.has_value())
        Q_EMIT undoAvailabilityChanged();
}

void ThemeEditorDraft::setImageTransform(ThemeAssetRole role, double scale, ThemeOffset offset)
{
    ThemeDefinition definition = m_current.definition;
    visitImageLayer(definition, role, [&](auto &layer) {
        layer.scale = scale;
        layer.offset = offset;
    });
    setDefinition(std::move(definition));
}

void ThemeEditorDraft::removeAsset(ThemeAssetRole role)
{
    // The image, its name and the definition's reference to it go through separate setters, each
    // notifying by itself. Calling this within performGrouped() makes the removal one undo step.
    Assets assets = m_current.assets;
    assets.erase(role);
    setAssets(std::move(assets));

    AssetNames names = m_current.assetNames;
    names.erase(role);
    setAssetNames(std::move(names));

    ThemeDefinition definition = m_current.definition;
    visitImageLayer(definition, role, [](auto &layer) { layer.asset.reset(); });
    setDefinition(std::move(definition));
}

void ThemeEditorDraft::restoreSnapshot(const ThemeEditorSnapshot &snapshot)
{
    // The earlier value is put back, not false, so a restore nested in another does not switch
    // recording on too early. Listeners are called between the setters: at definitionChanged the
    // images, font and names may still be the old ones.
    const bool wasRestoring = m_isRestoring;
    m_isRestoring = true;
    setDefinition(snapshot.definition);
    setAssets(snapshot.assets);
    setFontAsset(snapshot.fontAsset);
    setAssetNames(snapshot.assetNames);
    m_isRestoring = wasRestoring;
}

void ThemeEditorDraft::registerChange(const ThemeEditorSnapshot &previous)
{
    if (m_isRestoring || previous == m_current || m_transaction)
        return;
    // In an input session the session's id is the key, so its edits merge whatever they touch and
    // however long they take. Otherwise the key comes from what differs between the two
    // definitions.
    const QString key = m_inputSession
        ? m_inputSession->toString(QUuid::WithoutBraces).toUpper()
        : themeDefinition::changedKeyPaths(previous.definition, m_current.definition);
    const MonotonicTime now = m_clock.monotonicNow();
    // The window slides: it is measured from the last merged edit, not from the step's first.
    const bool isWithinWindow = m_inputSession || (m_lastChange && now - *m_lastChange <= kCoalescingWindow);
    // Merging means pushing nothing: the last step already holds the state before the first edit,
    // and undo takes whatever is current as its other side. With a window of 10, edits of one
    // field at 0, 8 and 16 form one step, as each follows the last by 8.
    const bool merges = m_coalescingField == key && isWithinWindow;
    if (!merges)
        registerUndo(previous, localizedString("theme.editor.edit_action"));
    m_coalescingField = key;
    m_lastChange = now;
}

void ThemeEditorDraft::registerUndo(const ThemeEditorSnapshot &snapshot, const QString &actionName)
{
    if (!m_undoStack)
        return;
    // The stack owns the step, calls redo() on it at once and discards the steps that could have
    // been redone.
    m_undoStack->push(new SnapshotStep(*this, snapshot, actionName));
}

ThemeEditorSnapshot ThemeEditorDraft::swapForStep(const ThemeEditorSnapshot &target)
{
    // Only reached when the stack is driven around the draft (canUndo() refuses meanwhile): the
    // open transaction is dropped first, so its commit cannot register a step back to a state
    // from before this one.
    if (m_transaction)
        revertTransaction();
    // Copied before restoring, since this is what the step keeps for the opposite direction.
    // Ending coalescing stops the next edit from merging into a step that was just undone or
    // redone.
    ThemeEditorSnapshot current = m_current;
    endCoalescing();
    restoreSnapshot(target);
    return current;
}

void ThemeEditorDraft::startUntitled(const QString &author)
{
    ThemeRecord untitled;
    untitled.definition = untitledDefinition(author);
    load(untitled, std::nullopt);
}

void ThemeEditorDraft::load(const ThemeRecord &record, std::optional<QString> sourceThemeID)
{
    // Dropped without reverting, because the whole state is replaced below. The steps on the stack
    // belong to the previous document and go too.
    setTransaction(std::nullopt);
    endCoalescing();
    if (m_undoStack)
        m_undoStack->clear();
    // The document holds its bytes: it is what the editor exports, perhaps over the very package
    // an installed theme names its bytes in.
    ThemeEditorSnapshot::Assets assets;
    for (const auto &[role, image] : record.assets)
        assets.emplace(role, image.held());
    std::optional<ThemeFontAsset> fontAsset = record.fontAsset;
    if (fontAsset)
        fontAsset->data = fontAsset->data.held();
    // Applied through restoreSnapshot(), so listeners hear of the new content but loading cannot
    // be undone.
    restoreSnapshot(ThemeEditorSnapshot{
        .definition = record.definition,
        .assets = std::move(assets),
        .fontAsset = std::move(fontAsset),
        .assetNames = {},
    });
    if (m_sourceThemeID != sourceThemeID) {
        m_sourceThemeID = std::move(sourceThemeID);
        Q_EMIT sourceThemeIDChanged();
    }
    // Last, so the baseline is the state just loaded and the draft starts clean.
    markSaved();
}

void ThemeEditorDraft::markSaved()
{
    // An edit after saving gets a step of its own, so undoing it stops at the saved state.
    endCoalescing();
    // Images or a font saved alone move the baseline as much as a definition does.
    const bool isChange = !(m_baseline == m_current);
    m_baseline = m_current;
    if (isChange)
        Q_EMIT baselineChanged();
}

void ThemeEditorDraft::resetToBaseline()
{
    // A copy, so the state being restored stays fixed even if a listener moves the baseline
    // meanwhile.
    const ThemeEditorSnapshot baseline = m_baseline;
    // The restore records nothing itself; the commit around it sees the difference and pushes one
    // step, which makes the reset undoable.
    performGrouped(localizedString("theme.editor.reset"), [&] { restoreSnapshot(baseline); });
}

bool ThemeEditorDraft::canUndo() const
{
    return !m_transaction && m_undoStack && m_undoStack->canUndo();
}

bool ThemeEditorDraft::canRedo() const
{
    return !m_transaction && m_undoStack && m_undoStack->canRedo();
}

bool ThemeEditorDraft::undo()
{
    if (!canUndo())
        return false;
    // Reaches the draft again through SnapshotStep::undo() and swapForStep(), which emits the
    // signals for the parts that changed.
    m_undoStack->undo();
    return true;
}

bool ThemeEditorDraft::redo()
{
    if (!canRedo())
        return false;
    m_undoStack->redo();
    return true;
}

} // namespace talvenor
