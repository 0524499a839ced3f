/*
 * Puts a text field, three buttons and a note on top of a trigger phrase draft. Typing and clicks
 * go straight to the draft's slots, and its changed signal brings the result back through
 * refresh(), so the rules for valid phrases stay in the draft. The draft is held by reference and
 * must live as long as the editor uses it. Labels and tooltips are read once, at construction;
 * refresh() looks up only the note's text again.
 */
#include "screens/main/TriggerPhraseEditor.h"

#include "core/EnumTable.h"
#include "core/LanguageManager.h"
#include "postprocess/VoiceCommandAction.h"
#include "screens/main/TriggerPhraseDraft.h"
#include "ui/AppPalette.h"
#include "ui/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// A square button showing one glyph, with its hover help and accessible name from one key.
QToolButton *glyphButton(const QString &glyph, const char *key, const QString &command)
{
    auto *button = new QToolButton;
    button->setText(glyph);
    button->setToolTip(localizedString(key));
    // The command's name follows, so a reader tells the editors of a page apart.
    button->setAccessibleName(localizedString(key) + QStringLiteral(" · ") + command);
    button->setAutoRaise(false);
    button->setFixedSize(26, 26);
    return button;
}

} // namespace

TriggerPhraseEditor::TriggerPhraseEditor(TriggerPhraseDraft &draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
{
    // One text names the field and also ends each button's accessible name, so all four are
    // announced with the same command.
    const QString command = localizedString(QStringLiteral("lab.trigger_word.") + kVoiceCommandActionTable.text(draft.action()));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("trigger-field"));
    m_field->setPlaceholderText(localizedString("lab.trigger_word_placeholder"));
    m_field->setAccessibleName(command);
    line->addWidget(m_field, 1);
    m_save = glyphButton(QStringLiteral("✓"), "lab.trigger_save", command);
    m_cancel = glyphButton(QStringLiteral("✕"), "common.cancel", command);
    m_reset = glyphButton(QStringLiteral("↺"), "settings.reset_default", command);
    line->addWidget(m_save);
    line->addWidget(m_cancel);
    line->addWidget(m_reset);
    column->addLayout(line);
    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("trigger-note"));
    QFont caption = m_note->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_note->setFont(caption);
    m_note->setAlignment(Qt::AlignRight);
    column->addWidget(m_note, 0, Qt::AlignRight);

    // textEdited fires for typing but not for setText(), so the refresh that follows a change does
    // not come back as a new edit.
    connect(m_field, &QLineEdit::textEdited, &m_draft, &TriggerPhraseDraft::setDraft);
    connect(m_save, &QToolButton::clicked, &m_draft, &TriggerPhraseDraft::save);
    connect(m_cancel, &QToolButton::clicked, &m_draft, &TriggerPhraseDraft::revert);
    connect(m_reset, &QToolButton::clicked, &m_draft, &TriggerPhraseDraft::reset);
    connect(&m_draft, &TriggerPhraseDraft::changed, this, &TriggerPhraseEditor::refresh);
    // The draft already holds a phrase by now, and changed is not emitted for it again, so the
    // first state is fetched by hand.
    refresh();
}

void TriggerPhraseEditor::refresh()
{
    // After typing, the field already shows the draft. Setting it again would move the cursor to
    // the end and clear the undo history, which would disturb an edit in the middle of the phrase.
    if (m_field->text() != m_draft.draft())
        m_field->setText(m_draft.draft());
    const QString key = m_draft.noteKey();
    m_note->setText(key.isEmpty() ? QString() : localizedString(key));
    // A hidden label takes no room in the column, so the editor is one line high while there is
    // nothing to say.
    m_note->setVisible(!key.isEmpty());
    if (m_draft.note() == TriggerPhraseDraft::Note::error)
        settingsText::setForeground(*m_note, appPalette::failure());
    else
        m_note->setForegroundRole(QPalette::PlaceholderText);
}

} // namespace talvenor
