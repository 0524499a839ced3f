/*
 * Builds the window that shows one legal document and fills a text document with its headings and
 * paragraphs. The constructor lays out a header, a middle area and a footer, and asks the loader
 * for the document once. On success a text browser is created and filled by the static render
 * function; on any load error a centred notice takes its place and the browser pointer stays null.
 * Widgets are made without a parent and gain their owner when the layouts take them in.
 */
#include "screens/main/MembershipLegalDocumentSheet.h"

#include "core/LanguageManager.h"
#include "ui/ActionButtonLabel.h"
#include "ui/SettingsPanelRow.h"
#include "ui/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QVBoxLayout>

namespace talvenor {

namespace {

// The two stretches around the labels share the spare height, which keeps the notice vertically
// centred. It is returned without a parent, so the caller has to place it in a layout.
QWidget *legalLoadFailureNotice()
{
    auto *notice = new QWidget;
    notice->setObjectName(QStringLiteral("legal-load-error"));
    auto *column = new QVBoxLayout(notice);
    column->addStretch(1);
    QLabel *title = settingsText::optionTitle(localizedString("membership.legal.load_error_title"));
    title->setAlignment(Qt::AlignCenter);
    QLabel *message = settingsText::description(localizedString("membership.legal.load_error_message"));
    message->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    column->addWidget(message);
    column->addStretch(1);
    return notice;
}

} // namespace

// Replaces whatever `into` held. Spacing is set on each block's format and the font on its
// characters, so no empty paragraphs are inserted as spacers and a selection copies just the
// document's own text.
void MembershipLegalDocumentSheet::render(const MembershipLegalDocumentContent &content, QTextDocument &into,
                                          const QFont &bodyFont)
{
    into.clear();
    QTextCursor cursor(&into);
    for (qsizetype i = 0; i < content.blocks.size(); ++i) {
        const MembershipLegalDocumentContent::Block &block = content.blocks.at(i);
        const bool isHeading = block.kind == MembershipLegalDocumentContent::Block::Kind::sectionHeading;
        QTextBlockFormat paragraph;
        // LineDistanceHeight adds this many pixels between lines on top of the font's own height,
        // so the value is a gap and not a full line height.
        paragraph.setLineHeight(isHeading ? 2 : 3, QTextBlockFormat::LineDistanceHeight);
        // The gap above a heading is skipped for the first block so that the text starts flush
        // with the top of the view.
        paragraph.setTopMargin(isHeading && i > 0 ? 10 : 0);
        // The blank line between blocks.
        paragraph.setBottomMargin(i + 1 < content.blocks.size() ? QFontMetrics(bodyFont).lineSpacing() : 0);
        QTextCharFormat characters;
        QFont font = bodyFont;
        if (isHeading) {
            font.setPixelSize(14);
            font.setWeight(QFont::DemiBold);
        }
        // The character format carries the complete font, so a paragraph after a heading returns
        // to the body font and does not inherit the heading's size and weight.
        characters.setFont(font);
        // A cleared QTextDocument still holds one empty block. The first entry formats that block
        // in place; inserting a block here would leave an empty line at the top.
        if (i == 0)
            cursor.setBlockFormat(paragraph);
        else
            cursor.insertBlock(paragraph);
        cursor.insertText(block.text, characters);
    }
}

MembershipLegalDocumentSheet::MembershipLegalDocumentSheet(MembershipLegalDocument document, const Bundle &resources,
                                                           AppLanguage language, QWidget *parent)
    : QDialog(parent)
    , m_document(document)
{
    setObjectName(QStringLiteral("legal-document-sheet"));
    setWindowTitle(localizedString(membershipLegalDocument::titleKey(document)));
    setFixedSize(640, 560);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QLabel(localizedString(membershipLegalDocument::titleKey(document)));
    header->setObjectName(QStringLiteral("legal-document-title"));
    QFont titleFont = header->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setWeight(QFont::DemiBold);
    header->setFont(titleFont);
    header->setContentsMargins(24, 24, 24, 24);
    column->addWidget(header);
    column->addWidget(new SettingsPanelDivider);

    auto *area = new QWidget;
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(24, 24, 24, 24);
    // The result holds either the content or an error. The kind of error is not shown to the
    // reader: each one leads to the same notice below.
    const auto loaded = MembershipLegalDocumentContent::load(document, resources, language);
    if (const auto *content = std::get_if<MembershipLegalDocumentContent>(&loaded)) {
        m_text = new QTextBrowser;
        m_text->setObjectName(QStringLiteral("legal-document-text"));
        m_text->setFrameShape(QFrame::NoFrame);
        // Keeps the browser from following a link itself, which would replace the rendered
        // document.
        m_text->setOpenLinks(false);
        // Read-only text: selectable with the mouse, scrolled with the keys, and no caret.
        m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_text->viewport()->setAutoFillBackground(false);
        m_text->setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
        // The body size is taken from the browser's own font, so it has to exist before the text
        // is rendered; render then writes straight into the browser's document.
        render(*content, *m_text->document(), m_text->font());
        m_text->moveCursor(QTextCursor::Start);
        m_text->verticalScrollBar()->setValue(0);
        areaLayout->addWidget(m_text);
    } else {
        areaLayout->addWidget(legalLoadFailureNotice());
    }
    // The stretch factor gives the middle area the height left over by header and footer in the
    // fixed-size window.
    column->addWidget(area, 1);
    column->addWidget(new SettingsPanelDivider);

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->addStretch(1);
    m_close = new QPushButton(localizedString("membership.legal.close"));
    m_close->setObjectName(QStringLiteral("legal-document-close"));
    applyActionButtonLabel(*m_close, ActionButtonProminence::regular);
    // As the default button it answers Return; Escape is handled by QDialog, which rejects the
    // dialog.
    m_close->setDefault(true);
    m_close->setAutoDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(m_close);
    column->addLayout(footer);
}

} // namespace talvenor
