#pragma once

#include "core/AppLanguage.h"

#include <QList>
#include <QString>

#include <variant>

namespace talvenor {

class Bundle;

// The managed service's two legal documents, shipped as markdown in each language's folder.
enum class MembershipLegalDocument { privacyPolicy, termsOfUse };

namespace membershipLegalDocument {
const QList<MembershipLegalDocument> &allCases();
QString rawValue(MembershipLegalDocument document);
QString resourceName(MembershipLegalDocument document); // "PrivacyPolicy", "TermsOfUse"
QString titleKey(MembershipLegalDocument document);
} // namespace membershipLegalDocument

// Why a legal document cannot be shown; each names the document's resource.
struct MembershipLegalDocumentLoadingError {
    enum class Kind { resourceMissing, unreadable, emptyDocument, invalidMarkdown };
    Kind kind;
    QString resourceName;

    friend bool operator==(const MembershipLegalDocumentLoadingError &, const MembershipLegalDocumentLoadingError &) = default;
};

// A legal document as the sheet shows it: a title and its section headings and paragraphs.
struct MembershipLegalDocumentContent {
    struct Block {
        enum class Kind { sectionHeading, paragraph };
        Kind kind;
        QString text;

        friend bool operator==(const Block &, const Block &) = default;
    };

    QString title;
    QList<Block> blocks;

    friend bool operator==(const MembershipLegalDocumentContent &, const MembershipLegalDocumentContent &) = default;

    using ParseResult = std::variant<MembershipLegalDocumentContent, MembershipLegalDocumentLoadingError>;

    // The strict subset the documents are written in: one "# " title first, "## " section
    // headings, and paragraphs of consecutive lines joined with spaces. Nothing else is read as
    // markdown; any other line starting with "#", text before the title, a second title or a
    // document without a paragraph is invalid.
    static ParseResult parse(const QString &text, const QString &resourceName);
    // The document of the interface language `language`, from its folder of `resources`.
    static ParseResult load(MembershipLegalDocument document, const Bundle &resources, AppLanguage language);
};

} // namespace talvenor
