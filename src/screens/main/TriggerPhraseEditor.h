#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace talvenor {

class TriggerPhraseDraft;

// The editor of one trigger phrase: a text field with save, cancel and reset buttons on one
// line, and under it the refusal (in red) or the note that the text is not saved yet. Return
// neither saves nor reverts: only the buttons do.
class TriggerPhraseEditor : public QWidget {
    Q_OBJECT
public:
    explicit TriggerPhraseEditor(TriggerPhraseDraft &draft, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *saveButton() const { return m_save; }
    QToolButton *cancelButton() const { return m_cancel; }
    QToolButton *resetButton() const { return m_reset; }
    QLabel *noteLabel() const { return m_note; }

private:
    void refresh();

    TriggerPhraseDraft &m_draft;
    QLineEdit *m_field = nullptr;
    QToolButton *m_save = nullptr;
    QToolButton *m_cancel = nullptr;
    QToolButton *m_reset = nullptr;
    QLabel *m_note = nullptr;
};

} // namespace talvenor
