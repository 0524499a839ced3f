/*
 * Keeps the theme cards in line with the store, the playback controller, the motion preference and
 * the interface language. Their signals lead either to showRecords(), which hands the store's
 * records to the grid in gallery order, or to showCards(), which only refills the fields of the
 * cards already there. Requests from the cards go the other way, into the store or the playback
 * controller, and their effect returns through those same signals.
 */
#include "theme_editor/gallery/ThemeGalleryView.h"

#include <QPointer>

#include "core/LanguageManager.h"
#include "platform/MotionPreferences.h"
#include "theme/ThemeEmbeddedFonts.h"
#include "theme/ThemeError.h"
#include "theme/ThemeStore.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeDisplayName.h"
#include "theme_editor/gallery/ThemeGalleryCard.h"
#include "theme_editor/gallery/ThemeGalleryGrid.h"
#include "theme_editor/gallery/ThemePackageInstallFlow.h"
#include "ui/ActionButtonLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace talvenor {

namespace {

constexpr int kPadding = 20;
constexpr int kSpacing = 16;

} // namespace

// m_playback is built from the m_dependencies member, since the parameter has been moved from by
// then; m_dependencies must therefore stay declared before m_playback.
ThemeGalleryView::ThemeGalleryView(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
    , m_playback(m_dependencies.playback)
{
    setObjectName(QStringLiteral("theme-gallery-view"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    stack->setSpacing(kSpacing);

    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    m_title = new QLabel(this);
    QFont titleFont = m_title->font();
    // Relative to the label's own font: 10 points become 14.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_subtitle = new QLabel(this);
    m_subtitle->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    m_newTheme = new QPushButton(this);
    m_newTheme->setObjectName(QStringLiteral("theme-gallery-new-theme"));
    connect(m_newTheme, &QPushButton::clicked, this, &ThemeGalleryView::newThemeRequested);
    header->addWidget(m_newTheme, 0, Qt::AlignVCenter);
    m_import = new QPushButton(this);
    m_import->setObjectName(QStringLiteral("theme-gallery-import"));
    connect(m_import, &QPushButton::clicked, this, &ThemeGalleryView::importPackage);
    // Writes to both labels and both buttons, so it has to wait until the last of them exists.
    showTexts();
    header->addWidget(m_import, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    // The grid calls back for each card it needs. It must exist before the connections below,
    // whose handlers walk its cards.
    m_grid = new ThemeGalleryGrid(
        [this](const ThemeRecord &record, QWidget *parent) { return makeCard(record, parent); }, this);
    stack->addWidget(m_grid, 1);

    ThemeStore &store = m_dependencies.store;
    connect(&store, &ThemeStore::themesChanged, this, [this] { showRecords(false); });
    connect(&store, &ThemeStore::selectedThemeIDChanged, this, &ThemeGalleryView::showCards);
    connect(&m_playback, &ThemeGalleryPlaybackController::stateChanged, this, &ThemeGalleryView::showCards);
    // The signal's progress value is dropped; showCard() reads it from the controller.
    connect(&m_playback, &ThemeGalleryPlaybackController::transcriptionProgressChanged, this,
            &ThemeGalleryView::showCards);
    connect(&m_playback, &ThemeGalleryPlaybackController::audioDurationChanged, this, &ThemeGalleryView::showCards);
    // Less motion asked for while a preview plays stops it; asking for motion again restarts nothing.
    connect(&m_dependencies.motion, &MotionPreferences::reduceMotionChanged, this, [this](bool reduceMotion) {
        if (reduceMotion)
            handleStopRequest();
        // Needed even after a stop: with no preview playing the stop may change no state and emit
        // nothing, yet the cards must learn the new setting.
        showCards();
    });
    // The cards' buttons, names and order follow with the header.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, [this] {
            showTexts();
            showRecords(false);
        });
    showRecords(false);
}

ThemeGalleryView::~ThemeGalleryView() = default;

void ThemeGalleryView::showTexts()
{
    m_title->setText(localizedString(QStringLiteral("theme.gallery.my_themes")));
    m_subtitle->setText(localizedString(QStringLiteral("theme.gallery.subtitle")));
    m_newTheme->setText(localizedString(QStringLiteral("theme.gallery.new_theme")));
    applyActionButtonLabel(*m_newTheme, ActionButtonProminence::regular);
    m_import->setText(localizedString(QStringLiteral("theme.gallery.import")));
    applyActionButtonLabel(*m_import, ActionButtonProminence::regular);
}

namespace {

QString defaultThemeName(const ThemeStore &store)
{
    // Gives an empty name when the store holds no Default Theme.
    for (const ThemeRecord &record : store.themes()) {
        if (record.id() == QLatin1String(ThemeStore::kDefaultThemeId))
            return themeDisplayName(record.definition);
    }
    return {};
}

// The cards' order: the Default Theme first, then every other theme by the name its card shows
// (and id), so a theme added later takes its place among the others instead of wherever the
// folder lists it.
QList<ThemeRecord> inGalleryOrder(QList<ThemeRecord> themes)
{
    QList<ThemeRecord> ordered = inDisplayOrder(std::move(themes));
    // The stable form keeps the others in display order: Amber, Default, Zinc becomes Default,
    // Amber, Zinc.
    std::stable_partition(ordered.begin(), ordered.end(), [](const ThemeRecord &record) {
        return record.id() == QLatin1String(ThemeStore::kDefaultThemeId);
    });
    return ordered;
}

// The fonts the cards will draw in: each theme's own, where its text asks for it.
QList<ThemeFontAsset> embeddedFonts(const QList<ThemeRecord> &themes)
{
    QList<ThemeFontAsset> fonts;
    for (const ThemeRecord &record : themes) {
        // A theme may carry a font its text does not use; that one is left out.
        if (record.fontAsset && record.definition.typography.font.kind == ThemeFontSourceKind::embedded)
            fonts.append(*record.fontAsset);
    }
    return fonts;
}

} // namespace

bool ThemeGalleryView::reduceMotion() const
{
    return m_dependencies.motion.reduceMotion();
}

ThemeGalleryCard *ThemeGalleryView::makeCard(const ThemeRecord &record, QWidget *parent)
{
    auto *card = new ThemeGalleryCard({.record = record}, m_playback.audioLevel(), parent);
    // Filled before it is returned, so the grid receives a card that already shows the current
    // state.
    showCard(*card);
    // The handlers hold a copy of the id, because they outlive the record passed in here.
    const QString id = record.id();
    connect(card, &ThemeGalleryCard::selectRequested, this, [this, id] { selectCard(id); });
    connect(card, &ThemeGalleryCard::applyRequested, this, [this, id] { applyTheme(id); });
    connect(card, &ThemeGalleryCard::removeRequested, this, [this, id] { removeTheme(id); });
    return card;
}

// Rebuilds all fields from the store and the controller, keeping only the card's record. Progress
// and duration are the same for every card; the selection decides the look. While A is
// transcribing, A gets that phase and isPlaying, and B gets the recording look and no isPlaying.
void ThemeGalleryView::showCard(ThemeGalleryCard &card) const
{
    const ThemeGalleryPlaybackState &state = m_playback.state();
    const QString &id = card.themeID();
    const bool isSelected = state.selectedID == id;
    card.setFields({.record = card.fields().record,
                    .isSelected = isSelected,
                    .isApplied = m_dependencies.store.selectedThemeID() == id,
                    .look = {.kind = isSelected ? state.phase : CapsuleLook::Kind::recording,
                             .durationSeconds = m_playback.audioDuration()},
                    .isPlaying = state.playingID == id,
                    .transcriptionProgress = m_playback.transcriptionProgress(),
                    .defaultThemeName = defaultThemeName(m_dependencies.store)});
    card.setReduceMotion(reduceMotion());
}

void ThemeGalleryView::showCards()
{
    for (ThemeGalleryCard *card : m_grid->cards())
        showCard(*card);
}

void ThemeGalleryView::showRecords(bool freshCards)
{
    // Registered before the grid makes or updates cards, so their fonts are there when they first
    // draw.
    themeEmbeddedFonts::registerAhead(embeddedFonts(m_dependencies.store.themes()));
    m_grid->setRecords(inGalleryOrder(m_dependencies.store.themes()), freshCards);
    // Kept cards show a record that may have been replaced.
    for (ThemeGalleryCard *card : m_grid->cards()) {
        for (const ThemeRecord &record : m_dependencies.store.themes()) {
            if (record.id() == card->themeID()) {
                // Only the record is replaced here; showCard() then reads it back from the card
                // and fills in the rest, so it has to come second.
                ThemeGalleryCard::Fields fields = card->fields();
                fields.record = record;
                card->setFields(std::move(fields));
            }
        }
        showCard(*card);
    }
}

// The records go in first, so a theme that was just added has its card before it is selected and
// scrolled to. Without a requested theme the selection and any preview stay as they are.
void ThemeGalleryView::handleRefresh(const ThemeGalleryRefreshState &refresh)
{
    showRecords(true);
    if (!refresh.requestedThemeID)
        return;
    selectCard(*refresh.requestedThemeID);
    m_grid->reveal(*refresh.requestedThemeID);
}

void ThemeGalleryView::handleStopRequest()
{
    // Copied out, because select() replaces the state the id comes from. With nothing selected
    // nothing can be playing either, as the controller sets both together.
    if (const std::optional<QString> selected = m_playback.state().selectedID)
        m_playback.select(*selected, false);
}

void ThemeGalleryView::handleDisappeared()
{
    // Without an id this also clears the selection, which handleStopRequest() keeps.
    m_playback.stop();
}

// Under reduce motion this also stops a preview that another card was playing.
void ThemeGalleryView::selectCard(const QString &themeID)
{
    m_playback.select(themeID, !reduceMotion());
}

void ThemeGalleryView::applyTheme(const QString &themeID)
{
    // A failed apply leaves the applied card where it was; nothing is shown.
    try {
        // The applied mark is not moved here; it follows from selectedThemeIDChanged.
        m_dependencies.store.selectTheme(themeID);
    } catch (const ThemeError &) {
    }
}

void ThemeGalleryView::removeTheme(const QString &themeID)
{
    const QList<ThemeRecord> &themes = m_dependencies.store.themes();
    const auto record = std::find_if(themes.begin(), themes.end(),
                                     [&themeID](const ThemeRecord &entry) { return entry.id() == themeID; });
    // The theme may have left the store since its card was drawn; then there is nothing to ask
    // about.
    if (record == themes.end())
        return;
    // Copied before the question is asked, so nothing below depends on the iterator once the
    // store's list may have changed.
    const QString name = record->definition.name;
    ThemeDialogs &dialogs = m_dependencies.dialogs;
    if (!dialogs.confirm(localizedString(QStringLiteral("theme.remove.title")), name,
                         localizedString(QStringLiteral("theme.remove.action")),
                         localizedString(QStringLiteral("common.cancel"))))
        return;
    try {
        m_dependencies.store.removeTheme(themeID);
    } catch (const ThemeError &error) {
        dialogs.showError(error.message());
        return;
    }
    // Reached only after a successful removal, so a declined or failed one leaves the preview
    // running. It acts only if the removed theme was playing; a preview of another theme goes on.
    m_playback.stop(themeID);
}

void ThemeGalleryView::importPackage()
{
    const std::optional<QString> file = m_dependencies.dialogs.chooseThemePackage();
    if (!file)
        return;
    installFromFile(*file);
}

void ThemeGalleryView::installFromFile(const QString &filePath,
                                       std::function<void(const std::optional<QString> &installedThemeID)> done)
{
    // The callback may come after the view is gone. The guarded pointer then skips the selection,
    // while `done` is still called.
    QPointer<ThemeGalleryView> self(this);
    themePackageInstall::installFromFile(
        filePath, m_dependencies.store, m_dependencies.dialogs,
        [self, done = std::move(done)](const std::optional<QString> &installed) {
            if (self && installed) {
                // Goes through selectCard(), so the new card also plays its preview unless motion
                // is reduced.
                self->selectCard(*installed);
                self->m_grid->reveal(*installed);
            }
            if (done)
                done(installed);
        });
}

} // namespace talvenor
