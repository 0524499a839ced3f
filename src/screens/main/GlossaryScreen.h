#pragma once

#include "ui/SettingsPageScaffold.h"

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace talvenor {

class GlossaryEditor;
class GlossaryTag;
class GlossaryTransferDialogs;
class GlossaryTransferFlow;
class GlossaryTransferService;
class FunASRVocabularyStore;
class MultimodalConfigStore;
class PromptStore;

// The glossary tab: a field to add a term, the choice between alphabetical and newest-first
// order, the terms as removable tags (under their letters when alphabetical), the message about
// the speech route's limit, and the import and export of the glossary as a text file.
class GlossaryScreen : public SettingsPageScaffold {
    Q_OBJECT
public:
    struct Dependencies {
        PromptStore &promptStore;
        MultimodalConfigStore &providerStore;
        // None: the desktop's file panels and message boxes.
        GlossaryTransferDialogs *dialogs = nullptr;
        // Asked once each time the page comes on screen; none: no cloud vocabulary to follow.
        FunASRVocabularyStore *vocabulary = nullptr;
    };

    explicit GlossaryScreen(Dependencies dependencies, QWidget *parent = nullptr);
    ~GlossaryScreen() override;

    GlossaryEditor &editor() const { return *m_editor; }
    QLineEdit *termField() const { return m_field; }
    QPushButton *addButton() const { return m_addButton; }
    QComboBox *sortPicker() const { return m_sortPicker; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *importButton() const { return m_importButton; }
    QPushButton *exportButton() const { return m_exportButton; }
    QList<GlossaryTag *> tags() const;
    // The letters shown above the tag groups, in order; empty in newest-first order.
    QStringList sectionLetters() const;

    void importGlossary();
    void exportGlossary();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void retranslate();
    void rebuildTerms();
    void refreshStatus();
    void refreshControls();

    Dependencies m_dependencies;
    GlossaryEditor *m_editor = nullptr;
    std::unique_ptr<GlossaryTransferDialogs> m_ownDialogs;
    std::unique_ptr<GlossaryTransferFlow> m_transfer;
    QLineEdit *m_field = nullptr;
    QPushButton *m_addButton = nullptr;
    QComboBox *m_sortPicker = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_termsHolder = nullptr;
    QWidget *m_terms = nullptr;
    QPushButton *m_importButton = nullptr;
    QPushButton *m_exportButton = nullptr;
};

} // namespace talvenor
