/*
 * Shows the stored glossary as a page of tags and passes edits on rather than keeping terms of its
 * own. Typed text and added terms go through the editor, a picked order goes straight to the
 * prompt store, and import and export go through a transfer flow. The store's change signals come
 * back to rebuildTerms, which throws the tag widgets away and builds new ones from the store. The
 * editor's signals refresh the message and the buttons, whose enabled state is asked of the editor
 * each time.
 */
#include "screens/main/GlossaryScreen.h"

#include "core/LanguageManager.h"
#include "prompts/GlossaryEditor.h"
#include "prompts/GlossaryTransferFlow.h"
#include "prompts/PromptStore.h"
#include "screens/main/DesktopTransferDialogs.h"
#include "screens/main/GlossaryTag.h"
#include "ui/ActionButtonLabel.h"
#include "ui/FlowLayout.h"
#include "ui/SettingsPanelCard.h"
#include "ui/SettingsSwitch.h"
#include "transports/FunASRVocabularyStore.h"
#include "ui/SettingsText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace talvenor {

namespace {

constexpr int kTagSpacing = 8;

// Built at the first call and kept until the program ends, so it outlives the screens whose
// transfer flows are given it.
const GlossaryTransferService &sharedTransferService()
{
    static const GlossaryTransferService service;
    return service;
}

// Holds the tags and keeps at least the height their lines take at its width. The page's
// scrolling column lays out by preferred heights, so the wrapped height is handed up as a
// minimum each time the width changes.
class WrappedTermsHolder : public QWidget {
public:
    WrappedTermsHolder()
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // Asks the layout how tall its wrapped content is at the present width and makes exactly that
    // the minimum, so the holder's minimum falls as well as rises. Setting it from resizeEvent can
    // cause another resize, but the width is then the same, the height comes out equal and the
    // chain stops.
    void fitHeight()
    {
        const int height = layout()->totalHeightForWidth(width());
        if (height != minimumHeight())
            setMinimumHeight(height);
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        fitHeight();
    }
};

QLabel *glossaryStatusLabel()
{
    auto *label = new QLabel;
    label->setObjectName(QStringLiteral("glossary-status"));
    label->setWordWrap(true);
    // Plain text keeps a message containing markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    QPalette palette = label->palette();
    QColor secondary = palette.color(QPalette::WindowText);
    secondary.setAlphaF(0.62);
    palette.setColor(QPalette::WindowText, secondary);
    label->setPalette(palette);
    return label;
}

} // namespace

// Builds the widgets first, then the connections, then fills the page from the store. The editor
// is a QObject child of the screen and goes with it.
GlossaryScreen::GlossaryScreen(Dependencies dependencies, QWidget *parent)
    : SettingsPageScaffold(localizedString("glossary.title"), localizedString("glossary.subtitle"), Scrolling::vertical,
                           nullptr, parent)
    , m_dependencies(dependencies)
    , m_editor(new GlossaryEditor(dependencies.promptStore, dependencies.providerStore, this))
{
    setObjectName(QStringLiteral("glossary-screen"));
    // Must come before the flow is built, since the flow is handed the dialogs by dereferencing
    // this pointer. The fallback member is declared ahead of m_transfer, so on destruction the
    // flow goes first and the dialogs it was given go after it.
    if (!m_dependencies.dialogs) {
        m_ownDialogs = std::make_unique<DesktopTransferDialogs>(this);
        m_dependencies.dialogs = m_ownDialogs.get();
    }
    m_transfer = std::make_unique<GlossaryTransferFlow>(
        GlossaryTransferFlow::Dependencies{.promptStore = m_dependencies.promptStore,
                                           .dialogs = *m_dependencies.dialogs,
                                           .transferService = sharedTransferService()});

    auto *termsCard = new SettingsPanelCard;
    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(8);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("glossary-term-field"));
    m_field->setPlaceholderText(localizedString("glossary.enter_term"));
    m_field->setFixedWidth(140);
    m_addButton = new QPushButton(localizedString("glossary.add"));
    m_addButton->setObjectName(QStringLiteral("glossary-add"));
    m_sortPicker = new QComboBox;
    m_sortPicker->setObjectName(QStringLiteral("glossary-sort"));
    // Each entry carries its sort mode as item data, and the rest of the code finds entries by
    // that data, so their position in the picker may change freely.
    m_sortPicker->addItem(localizedString("glossary.sort_alphabetical"), int(GlossarySortMode::alphabetical));
    m_sortPicker->addItem(localizedString("glossary.sort_time_desc"), int(GlossarySortMode::timeDesc));
    applyMenuPickerStyle(*m_sortPicker, 120);
    addRow->addWidget(m_field);
    addRow->addWidget(m_addButton);
    addRow->addStretch(1);
    addRow->addWidget(m_sortPicker);
    termsCard->contentLayout()->addLayout(addRow);
    m_status = glossaryStatusLabel();
    termsCard->addWidget(m_status);
    m_termsHolder = new WrappedTermsHolder;
    termsCard->addWidget(m_termsHolder);
    addContent(termsCard);

    auto *transferCard = new SettingsPanelCard;
    auto *transferRow = new QHBoxLayout;
    transferRow->setSpacing(8);
    m_importButton = new QPushButton(localizedString("glossary.import"));
    m_importButton->setObjectName(QStringLiteral("glossary-import"));
    m_exportButton = new QPushButton(localizedString("glossary.export"));
    m_exportButton->setObjectName(QStringLiteral("glossary-export"));
    for (QPushButton *button : {m_importButton, m_exportButton})
        applyActionButtonLabel(*button, ActionButtonProminence::regular);
    transferRow->addWidget(m_importButton);
    transferRow->addWidget(m_exportButton);
    transferRow->addStretch(1);
    transferCard->contentLayout()->addLayout(transferRow);
    addContent(transferCard);

    // textEdited fires for the user's typing but not for setText, so text written back from the
    // editor below is not sent to it again.
    connect(m_field, &QLineEdit::textEdited, m_editor, &GlossaryEditor::setInput);
    connect(m_field, &QLineEdit::returnPressed, m_editor, &GlossaryEditor::addTerm);
    connect(m_addButton, &QPushButton::clicked, m_editor, &GlossaryEditor::addTerm);
    connect(m_editor, &GlossaryEditor::inputChanged, this, [this] {
        // Writing only a differing text matters because setText moves the cursor to the end. If x
        // is typed after the a of "abc" and the editor holds the same "axbc", the field is left
        // alone and the cursor stays after the x.
        if (m_field->text() != m_editor->input())
            m_field->setText(m_editor->input());
        refreshControls();
    });
    connect(m_editor, &GlossaryEditor::statusChanged, this, &GlossaryScreen::refreshStatus);
    // activated comes from a user's choice only, so the setCurrentIndex in rebuildTerms cannot
    // lead back into this handler.
    connect(m_sortPicker, &QComboBox::activated, this, [this](int index) {
        // The mode has to be set before the next call, which takes no argument and so can only
        // persist what the store already holds.
        m_dependencies.promptStore.setGlossarySortMode(GlossarySortMode(m_sortPicker->itemData(index).toInt()));
        m_dependencies.promptStore.persistGlossarySortMode();
    });
    connect(&m_dependencies.promptStore, &PromptStore::configChanged, this, &GlossaryScreen::rebuildTerms);
    connect(&m_dependencies.promptStore, &PromptStore::glossarySortModeChanged, this, &GlossaryScreen::rebuildTerms);
    connect(m_importButton, &QPushButton::clicked, this, &GlossaryScreen::importGlossary);
    connect(m_exportButton, &QPushButton::clicked, this, &GlossaryScreen::exportGlossary);

    // With no shared language manager the page simply keeps the texts it was built with.
    if (LanguageManager *language = LanguageManager::shared())
        connect(language, &LanguageManager::languageChanged, this, &GlossaryScreen::retranslate);
    // The first fill comes last because it uses the picker, the holder, both buttons and the
    // editor.
    rebuildTerms();
    refreshStatus();
}

// Defined here, where the flow and dialog types are complete, because the header only
// forward-declares what its unique_ptr members must delete.
GlossaryScreen::~GlossaryScreen() = default;

// Sets again the texts that were given once in the constructor. The tags' accessible names and the
// empty notice have no setter here, so they get the new language by being rebuilt.
void GlossaryScreen::retranslate()
{
    setTitle(localizedString("glossary.title"));
    setSubtitle(localizedString("glossary.subtitle"));
    m_field->setPlaceholderText(localizedString("glossary.enter_term"));
    m_addButton->setText(localizedString("glossary.add"));
    m_sortPicker->setItemText(m_sortPicker->findData(int(GlossarySortMode::alphabetical)),
                              localizedString("glossary.sort_alphabetical"));
    m_sortPicker->setItemText(m_sortPicker->findData(int(GlossarySortMode::timeDesc)),
                              localizedString("glossary.sort_time_desc"));
    m_importButton->setText(localizedString("glossary.import"));
    m_exportButton->setText(localizedString("glossary.export"));
    rebuildTerms();
    refreshStatus();
}

void GlossaryScreen::showEvent(QShowEvent *event)
{
    SettingsPageScaffold::showEvent(event);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored. Those are skipped, so only a show made by the program asks for a sync.
    if (m_dependencies.vocabulary && !event->spontaneous())
        m_dependencies.vocabulary->syncIfNeeded();
}

void GlossaryScreen::importGlossary()
{
    // Nothing is redrawn here: a change the import makes to the store arrives through
    // configChanged.
    m_transfer->importGlossary();
}

void GlossaryScreen::exportGlossary()
{
    m_transfer->exportGlossary();
}

QList<GlossaryTag *> GlossaryScreen::tags() const
{
    return m_terms ? m_terms->findChildren<GlossaryTag *>() : QList<GlossaryTag *>();
}

QStringList GlossaryScreen::sectionLetters() const
{
    QStringList letters;
    if (!m_terms)
        return letters;
    for (const QLabel *label : m_terms->findChildren<QLabel *>(QStringLiteral("glossary-letter")))
        letters.append(label->text());
    return letters;
}

// Replaces all the tags instead of comparing old with new, so additions, removals, a new order and
// a new language share one path.
void GlossaryScreen::rebuildTerms()
{
    PromptStore &store = m_dependencies.promptStore;
    {
        // Moves the picker to the store's mode, which may have been set elsewhere, without
        // announcing it as a change of index.
        const QSignalBlocker blocker(m_sortPicker);
        m_sortPicker->setCurrentIndex(m_sortPicker->findData(int(store.glossarySortMode())));
    }
    if (m_terms) {
        m_terms->hide();
        m_terms->setParent(nullptr); // out of the page at once; gone once a tag's click returns
        m_terms->deleteLater();
    }
    m_terms = new QWidget;
    m_terms->setObjectName(QStringLiteral("glossary-terms"));
    auto *column = new QVBoxLayout(m_terms);
    column->setContentsMargins(0, 0, 0, 0);
    const auto addFlow = [this](QVBoxLayout *into, const QList<GlossaryItem> &items) {
        auto *flow = new FlowLayout(kTagSpacing);
        for (const GlossaryItem &item : items) {
            // The tag carries the item's id, so a removal names the item itself and not its text.
            auto *tag = new GlossaryTag(item.id, item.term);
            connect(tag, &GlossaryTag::deleteRequested, &m_dependencies.promptStore, &PromptStore::removeGlossaryItem,
                    Qt::QueuedConnection); // the tag goes with the rebuild that the removal starts
            flow->addWidget(tag);
        }
        into->addLayout(flow);
    };
    const QList<GlossaryItem> items = store.sortedGlossaryItems();
    if (items.isEmpty()) {
        QLabel *empty = settingsText::description(localizedString("glossary.empty"));
        empty->setObjectName(QStringLiteral("glossary-empty"));
        empty->setAlignment(Qt::AlignCenter);
        QPalette palette = empty->palette();
        QColor tertiary = palette.color(QPalette::WindowText);
        tertiary.setAlphaF(0.45);
        palette.setColor(QPalette::WindowText, tertiary);
        empty->setPalette(palette);
        column->setContentsMargins(0, 8, 0, 8);
        column->addWidget(empty);
    } else if (store.glossarySortMode() == GlossarySortMode::alphabetical) {
        // Groups stand 16 apart while a letter stands 8 from its own tags, so each letter visibly
        // belongs to the terms below it.
        column->setSpacing(16);
        for (const GlossarySection &section : store.glossarySections()) {
            auto *sectionColumn = new QVBoxLayout;
            sectionColumn->setSpacing(8);
            auto *letter = new QLabel(section.id);
            // sectionLetters() finds the labels by this name; the two must change together.
            letter->setObjectName(QStringLiteral("glossary-letter"));
            letter->setAccessibleDescription(QStringLiteral("heading"));
            QFont headline = letter->font();
            headline.setBold(true);
            letter->setFont(headline);
            QPalette palette = letter->palette();
            QColor secondary = palette.color(QPalette::WindowText);
            secondary.setAlphaF(0.62);
            palette.setColor(QPalette::WindowText, secondary);
            letter->setPalette(palette);
            sectionColumn->addWidget(letter);
            addFlow(sectionColumn, section.items);
            // Joining the column of m_terms makes the letter and its tags children of m_terms,
            // which is where tags() and sectionLetters() search.
            column->addLayout(sectionColumn);
        }
    } else {
        addFlow(column, items);
    }
    m_termsHolder->layout()->addWidget(m_terms);
    // Needed besides resizeEvent: when a removal takes the tags from three lines to two, the width
    // is unchanged and no resize need follow. The cast holds because the constructor puts no other
    // type in this member.
    static_cast<WrappedTermsHolder *>(m_termsHolder)->fitHeight();
    refreshControls();
}

// Without a message the label is hidden and both its text and accessible name are emptied, so no
// old message lingers.
void GlossaryScreen::refreshStatus()
{
    const std::optional<QString> message = m_editor->statusMessage();
    m_status->setVisible(message.has_value());
    m_status->setText(message.value_or(QString()));
    m_status->setAccessibleName(message.value_or(QString()));
}

// Runs after each input change and each rebuild, the two moments at which this page asks the
// editor again what is allowed.
void GlossaryScreen::refreshControls()
{
    m_addButton->setEnabled(m_editor->canAdd());
    m_exportButton->setEnabled(m_editor->canExport());
}

} // namespace talvenor
