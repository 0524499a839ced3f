#pragma once

#include "screens/main/MembershipLegalDocument.h"

#include <QDialog>

class QPushButton;
class QTextBrowser;
class QTextDocument;

namespace talvenor {

class Bundle;

// One legal document in a window of its own (640 × 560): its title, the text read-only and
// selectable from the top, and a close button that Return and Escape also press. A document
// that cannot be loaded shows a short notice instead.
class MembershipLegalDocumentSheet : public QDialog {
    Q_OBJECT
public:
    MembershipLegalDocumentSheet(MembershipLegalDocument document, const Bundle &resources, AppLanguage language,
                                 QWidget *parent = nullptr);

    MembershipLegalDocument document() const { return m_document; }
    // None when the document could not be loaded.
    QTextBrowser *textView() const { return m_text; }
    QPushButton *closeButton() const { return m_close; }

    // Headings at 14 semibold, 10 above each but the first; paragraphs at the body size; blocks
    // a blank line apart. The title is not repeated: the sheet's header shows it.
    static void render(const MembershipLegalDocumentContent &content, QTextDocument &into, const QFont &bodyFont);

private:
    MembershipLegalDocument m_document;
    QTextBrowser *m_text = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace talvenor
