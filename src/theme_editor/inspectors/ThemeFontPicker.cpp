/*
 * Lets the user pick the theme's font from a searchable pop-up or from a file. Choices flow from
 * the installed font list through the model and the filter into the view; a picked row travels
 * back through chosenAt() and choose(), which either sets a system font directly or sends a font
 * file to includeFont(). The draft changes only inside a transaction, and its change signal leads
 * back to refresh(). m_isPresented records that the pop-up is wanted, so that it can be hidden for
 * a dialog and brought back by restorePopup().
 */
#include "theme_editor/inspectors/ThemeFontPicker.h"

#include "core/LanguageManager.h"
#include "platform/RegularFile.h"
#include "theme/ThemeFontCheck.h"
#include "theme/ThemeValidationError.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/document/ThemeEditorDraft.h"
#include "theme_editor/inspectors/ThemeFontChoiceDelegate.h"
#include "theme_editor/inspectors/ThemeFontChoiceFilter.h"
#include "theme_editor/inspectors/ThemeFontChoiceModel.h"
#include "theme_editor/inspectors/ThemeInstalledFontList.h"

#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// The format a file's extension names; none for anything but .ttf and .otf.
std::optional<ThemeFontFormat> fontFormatOf(const QString &path)
{
    // The suffix is lower-cased before the lookup, so "Sample.OTF" is found as "otf".
    return kThemeFontFormatTable.value(QFileInfo(path).suffix().toLower());
}

} // namespace

ThemeFontPicker::ThemeFontPicker(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
{
    setObjectName(QStringLiteral("theme-font-picker"));
    const QString title = localizedString(QStringLiteral("theme.editor.font_family"));
    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("theme-font-picker-button"));
    m_button->setAccessibleName(title);
    m_button->setArrowType(Qt::NoArrow);
    m_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_button->setMinimumHeight(28);
    connect(m_button, &QToolButton::clicked, this, &ThemeFontPicker::open);
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(m_button);

    // The pop-up: a window of its own that closes when the user clicks elsewhere.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("theme-font-picker-popup"));
    m_popup->setAccessibleName(title);
    m_popup->setFrameShape(QFrame::StyledPanel);
    m_popup->setFixedSize(kPopupSize);
    auto *stack = new QVBoxLayout(m_popup);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(10);
    m_search = new QLineEdit(m_popup);
    m_search->setObjectName(QStringLiteral("theme-font-search"));
    m_search->setAccessibleName(localizedString(QStringLiteral("theme.editor.search_fonts")));
    m_search->setPlaceholderText(m_search->accessibleName());
    m_search->setClearButtonEnabled(true);
    stack->addWidget(m_search);
    m_model = new ThemeFontChoiceModel(this);
    m_filter = new ThemeFontChoiceFilter(this);
    m_filter->setSourceModel(m_model);
    m_list = new QListView(m_popup);
    m_list->setObjectName(QStringLiteral("theme-font-list"));
    m_list->setAccessibleName(title);
    m_list->setModel(m_filter);
    // A Qt view does not take ownership of its delegate, so the list is made its parent.
    m_list->setItemDelegate(new ThemeFontChoiceDelegate(m_list));
    // Holds because the delegate's size hint is the same for every row, and it spares the view
    // from measuring each one.
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stack->addWidget(m_list, 1);
    auto *divider = new QFrame(m_popup);
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    stack->addWidget(divider);
    m_locate = new QPushButton(localizedString(QStringLiteral("theme.editor.locate_font")), m_popup);
    m_locate->setObjectName(QStringLiteral("theme-font-locate"));
    stack->addWidget(m_locate, 0, Qt::AlignHCenter);

    // Typing stays in the search field while the arrows move through the list and Return
    // chooses the highlighted row (the first one when none is).
    m_search->installEventFilter(this);
    connect(m_search, &QLineEdit::textChanged, this, &ThemeFontPicker::setQuery);
    connect(m_list, &QListView::clicked, this, &ThemeFontPicker::chosenAt);
    connect(m_list, &QListView::activated, this, &ThemeFontPicker::chosenAt);
    connect(m_locate, &QPushButton::clicked, this, &ThemeFontPicker::locateFont);

    ThemeInstalledFontList &fonts = m_dependencies.fonts;
    connect(&fonts, &ThemeInstalledFontList::loaded, this, &ThemeFontPicker::fillChoices);
    connect(&m_dependencies.draft, &ThemeEditorDraft::definitionChanged, this, &ThemeFontPicker::refresh);
    // The loaded signal is connected above, before load() is called, so the choices arrive whether
    // loading finishes during the call or later. A list that is already loaded is read directly.
    if (fonts.isLoaded())
        fillChoices();
    else
        fonts.load();
    // Gives the button a label even while the list is still loading.
    refresh();
}

ThemeFontPicker::~ThemeFontPicker() = default;

// The label takes its display name from the model's choices, so it has to be worked out again once
// they are replaced.
void ThemeFontPicker::fillChoices()
{
    m_model->setChoices(m_dependencies.fonts.choices());
    refresh();
}

void ThemeFontPicker::refresh()
{
    m_model->setCurrentPostScriptName(m_dependencies.draft.definition().typography.font.postScriptName);
    // The arrow is part of the text because the button is text-only with its own arrow turned off.
    // The accessible description leaves it out.
    m_button->setText(currentFontLabel() + QStringLiteral("  \u2304"));
    m_button->setAccessibleDescription(currentFontLabel());
}

// Tries three sources in turn: the system face if the theme refers to it, then the display name of
// a listed choice with the same PostScript name, and last the PostScript name itself. The last one
// serves while the list is empty or when the font is not in it.
QString ThemeFontPicker::currentFontLabel() const
{
    const ThemeFontReference &reference = m_dependencies.draft.definition().typography.font;
    const std::optional<InstalledFontFace> &systemFace = m_dependencies.fonts.systemFace();
    if (reference.kind == ThemeFontSourceKind::system && !reference.format && systemFace &&
        reference.postScriptName == systemFace->postScriptName) {
        QSet<QString> seen;
        const std::optional<ThemeInstalledFontChoice> system = themeInstalledFonts::lookup(*systemFace, seen);
        return system ? system->displayName : localizedString(QStringLiteral("theme.editor.system_font"));
    }
    for (const ThemeInstalledFontChoice &choice : m_model->choices()) {
        if (choice.postScriptName == reference.postScriptName)
            return choice.displayName;
    }
    return reference.postScriptName;
}

QList<ThemeInstalledFontChoice> ThemeFontPicker::filteredChoices() const
{
    QList<ThemeInstalledFontChoice> choices;
    // Rows are counted in the filter, so each has to be mapped to its source row before it can
    // index the model's choices.
    for (int row = 0; row < m_filter->rowCount(); ++row)
        choices.append(m_model->choices().at(m_filter->mapToSource(m_filter->index(row, 0)).row()));
    return choices;
}

// Both the slot for typing and a way to set the query from code. When the text differs, setText()
// emits textChanged and re-enters this method with the field already equal; that inner call sets
// the filter, and the outer one then finds the same query and changes nothing.
void ThemeFontPicker::setQuery(const QString &query)
{
    if (m_search->text() != query)
        m_search->setText(query);
    m_filter->setQuery(query);
}

void ThemeFontPicker::open()
{
    m_isPresented = true;
    restorePopup();
    m_search->setFocus(Qt::PopupFocusReason);
}

// Does nothing unless the pop-up is wanted and hidden, so the paths below can call it without
// knowing whether it was already restored or closed for good.
void ThemeFontPicker::restorePopup()
{
    if (!m_isPresented || m_popup->isVisible())
        return;
    // Below the button, its trailing edge at the button's, kept on the screen.
    const QPoint anchor = m_button->mapToGlobal(QPoint(m_button->width(), m_button->height()));
    QPoint topLeft(anchor.x() - kPopupSize.width(), anchor.y() + 4);
    if (const QScreen *screen = m_button->screen()) {
        const QRect room = screen->availableGeometry();
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow. On a screen narrower than the pop-up the left edges then line up.
        topLeft.setX(std::clamp(topLeft.x(), room.left(), std::max(room.left(), room.right() - kPopupSize.width())));
        topLeft.setY(std::clamp(topLeft.y(), room.top(), std::max(room.top(), room.bottom() - kPopupSize.height())));
    }
    m_popup->move(topLeft);
    m_popup->show();
}

// Clears the wish as well as hiding, so a later restorePopup() has no effect. A plain hide() on
// the pop-up is the temporary form.
void ThemeFontPicker::close()
{
    m_isPresented = false;
    m_popup->hide();
}

bool ThemeFontPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_search || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    const int rows = m_filter->rowCount();
    // -1 stands for no highlighted row, and both arrows then lead to row 0: Down gives -1 + 1 = 0,
    // Up gives max(0, -2) = 0.
    const int current = m_list->currentIndex().isValid() ? m_list->currentIndex().row() : -1;
    switch (key->key()) {
    case Qt::Key_Down:
    case Qt::Key_Up: {
        if (rows == 0)
            return true;
        // Stops at the ends without wrapping: with three rows, Down on row 2 stays on row 2.
        const int next = key->key() == Qt::Key_Down ? std::min(rows - 1, current + 1) : std::max(0, current - 1);
        m_list->setCurrentIndex(m_filter->index(next, 0));
        return true;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (rows > 0)
            chosenAt(current >= 0 ? m_list->currentIndex() : m_filter->index(0, 0));
        // Return is consumed even when nothing matches, so it never reaches the search field.
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ThemeFontPicker::chosenAt(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // The index belongs to the filter. With a query set, its row 0 may be row 12 of the model, so
    // using it unmapped would choose another font.
    const int row = m_filter->mapToSource(index).row();
    if (row < 0 || row >= m_model->choices().size())
        return;
    // The choice may ask or open a file dialog: it runs from the event loop, once the pop-up has
    // let go of the pointer and the keyboard, not from inside the pop-up's own mouse or key event.
    m_popup->hide();
    // The choice is copied into the call because the model may be refilled before it runs. With
    // `this` as context, Qt drops the call if the picker is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, choice = m_model->choices().at(row)] { choose(choice); }, Qt::QueuedConnection);
}

// A system font needs no file and is applied at once. Another font goes to includeFont() if its
// path names a known format; otherwise the user is told that a file is needed and gets the file
// dialog.
void ThemeFontPicker::choose(const ThemeInstalledFontChoice &choice)
{
    ThemeEditorDraft &draft = m_dependencies.draft;
    if (choice.isSystem) {
        // The transaction joins the new reference and the removal of the embedded font asset, so
        // that the two are committed together.
        draft.beginTransaction();
        ThemeDefinition definition = draft.definition();
        // No format is set, which is also what currentFontLabel() requires before it treats the
        // reference as the system face.
        definition.typography.font = {.kind = ThemeFontSourceKind::system, .postScriptName = choice.postScriptName,
                                      .format = std::nullopt};
        draft.setDefinition(std::move(definition));
        draft.setFontAsset(std::nullopt);
        close();
        draft.commitTransaction(localizedString(QStringLiteral("theme.editor.edit_action")));
        return;
    }
    if (choice.filePath) {
        if (const std::optional<ThemeFontFormat> format = fontFormatOf(*choice.filePath)) {
            includeFont(*choice.filePath, *format);
            return;
        }
    }
    // A collection, or a font without a file of its own: the user points at the file.
    m_dependencies.reportStatus(localizedString(QStringLiteral("theme.editor.font_needs_file")));
    locateFont();
}

void ThemeFontPicker::locateFont()
{
    m_popup->hide();
    const std::optional<QString> path = m_dependencies.dialogs.chooseFontFile();
    if (path) {
        if (const std::optional<ThemeFontFormat> format = fontFormatOf(*path))
            includeFont(*path, *format);
    }
    // Brings the pop-up back after a cancelled file dialog. After an applied font, close() has
    // withdrawn the wish, and after a refusal includeFont() has already restored it, so the call
    // then does nothing.
    restorePopup();
}

// Reads, checks and asks first, and touches the draft only after the user agrees. On a refused
// read, a failed check or a declined question the pop-up is restored and the draft stays as it
// was; the first two also report a reason.
void ThemeFontPicker::includeFont(const QString &path, ThemeFontFormat format)
{
    // Only a regular file, measured before reading and read no further than the bound: a pipe
    // would block the editor and a device (or a link to one) would feed it without end.
    const regularFile::Contents read = regularFile::read(path, themeFontCheck::kMaximumFontBytes);
    if (read.refusal != regularFile::Refusal::none) {
        m_dependencies.reportStatus(
            read.refusal == regularFile::Refusal::tooLarge
                ? QString::fromLatin1(themeFontCheck::kTooLargeMessage)
                : regularFile::describe(read.refusal, path, themeFontCheck::kMaximumFontBytes, read.detail));
        restorePopup();
        return;
    }
    // Declared outside the try block because the checked font is still needed for the question and
    // the transaction.
    std::optional<ThemeFontAsset> asset;
    try {
        asset = themeFontCheck::checkFont(read.bytes, format);
    } catch (const ThemeValidationError &error) {
        m_dependencies.reportStatus(error.message());
        restorePopup();
        return;
    }
    // A pop-up holds the pointer and the keyboard: it steps aside while a dialog asks and comes
    // back afterwards unless the font was applied.
    m_popup->hide();
    const bool isConfirmed = m_dependencies.dialogs.confirm(
        localizedString(QStringLiteral("theme.editor.include_font_title")),
        localizedString(QStringLiteral("theme.editor.include_font_message")).arg(asset->postScriptName),
        localizedString(QStringLiteral("theme.editor.include_font_action")), localizedString(QStringLiteral("common.cancel")));
    if (!isConfirmed) {
        restorePopup();
        return;
    }
    ThemeEditorDraft &draft = m_dependencies.draft;
    draft.beginTransaction();
    // Built before the asset is moved into the draft, since its name and format could not be
    // relied on afterwards.
    const ThemeFontReference reference{.kind = ThemeFontSourceKind::embedded, .postScriptName = asset->postScriptName,
                                       .format = asset->format};
    draft.setFontAsset(std::move(asset));
    // Copied after setFontAsset(), so that the copy starts from the draft as that call left it.
    ThemeDefinition definition = draft.definition();
    definition.typography.font = reference;
    draft.setDefinition(std::move(definition));
    m_dependencies.reportStatus(QFileInfo(path).fileName());
    close();
    draft.commitTransaction(localizedString(QStringLiteral("theme.editor.edit_action")));
}

} // namespace talvenor
