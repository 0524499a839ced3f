/*
 * Loads a legal document for one language and turns its small Markdown subset into a title and a
 * list of blocks. Loading finds the resource, reads it within a size limit, decodes it strictly as
 * UTF-8 and hands the text to the parser, which can also be called alone. Each failure comes back
 * as an error value carrying the resource name, and the first one ends the work, so no partly
 * parsed document is returned.
 */
#include "screens/main/MembershipLegalDocument.h"

#include "platform/Bundle.h"

#include <QFile>
#include <QStringDecoder>

namespace talvenor {

namespace membershipLegalDocument {

const QList<MembershipLegalDocument> &allCases()
{
    static const QList<MembershipLegalDocument> cases{MembershipLegalDocument::privacyPolicy,
                                                      MembershipLegalDocument::termsOfUse};
    return cases;
}

QString rawValue(MembershipLegalDocument document)
{
    // Every value other than the privacy policy falls to the terms, here and in the next two
    // functions; a third document needs its own case in each.
    return document == MembershipLegalDocument::privacyPolicy ? QStringLiteral("privacyPolicy")
                                                              : QStringLiteral("termsOfUse");
}

QString resourceName(MembershipLegalDocument document)
{
    return document == MembershipLegalDocument::privacyPolicy ? QStringLiteral("PrivacyPolicy")
                                                              : QStringLiteral("TermsOfUse");
}

QString titleKey(MembershipLegalDocument document)
{
    return document == MembershipLegalDocument::privacyPolicy ? QStringLiteral("managed.privacy_policy")
                                                              : QStringLiteral("managed.terms");
}

} // namespace membershipLegalDocument

namespace {

// Spaces and tabs only: line breaks are gone by the time a line is trimmed.
QStringView trimmedOfSpaces(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (text.at(begin) == u' ' || text.at(begin) == u'\t'))
        ++begin;
    while (end > begin && (text.at(end - 1) == u' ' || text.at(end - 1) == u'\t'))
        --end;
    // The result is a view into the caller's text, so it must be copied before that text goes
    // away.
    return text.mid(begin, end - begin);
}

// The documents are a few kilobytes; a file far larger is not one of them.
constexpr qint64 kMaxLegalDocumentBytes = 1024 * 1024;

} // namespace

MembershipLegalDocumentContent::ParseResult MembershipLegalDocumentContent::parse(const QString &text,
                                                                                  const QString &resourceName)
{
    using Error = MembershipLegalDocumentLoadingError;
    // Text of nothing but white space is reported as empty, not as invalid Markdown.
    if (text.trimmed().isEmpty())
        return Error{Error::Kind::emptyDocument, resourceName};
    QString normalised = text;
    // The pair goes first: replacing lone carriage returns before it would turn "a\r\nb" into
    // "a\n\nb", and the blank line would split one paragraph in two.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalised.replace(u'\r', u'\n');

    const Error invalid{Error::Kind::invalidMarkdown, resourceName};
    std::optional<QString> title;
    QList<Block> blocks;
    QStringList pending;
    // Ends the paragraph being gathered: the lines "one" and "two" become the single block "one
    // two". With nothing gathered it adds no block, so repeated blank lines are harmless.
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        blocks.append({Block::Kind::paragraph, pending.join(u' ')});
        pending.clear();
    };
    for (QStringView rawLine : QStringView(normalised).split(u'\n')) {
        const QStringView line = trimmedOfSpaces(rawLine);
        if (line.isEmpty()) {
            flush();
        } else if (line.startsWith(u"# ")) {
            flush();
            const QStringView rest = trimmedOfSpaces(line.mid(2));
            // A second title is refused, wherever it stands.
            if (title || rest.isEmpty())
                return invalid;
            title = rest.toString();
        } else if (line.startsWith(u"## ")) {
            flush();
            const QStringView rest = trimmedOfSpaces(line.mid(3));
            if (!title || rest.isEmpty())
                return invalid;
            blocks.append({Block::Kind::sectionHeading, rest.toString()});
        } else {
            // Text before the title is refused, and so are other lines starting with "#", such as
            // "### x" or "#x". A bare "#" ends here too, since trimming took the space after it.
            if (!title || line.startsWith(u'#'))
                return invalid;
            pending.append(line.toString());
        }
    }
    // The last paragraph may have no blank line after it, so it is still waiting here.
    flush();
    const bool hasParagraph = std::any_of(blocks.begin(), blocks.end(),
                                          [](const Block &block) { return block.kind == Block::Kind::paragraph; });
    if (!title || !hasParagraph)
        return invalid;
    return MembershipLegalDocumentContent{*title, blocks};
}

MembershipLegalDocumentContent::ParseResult MembershipLegalDocumentContent::load(MembershipLegalDocument document,
                                                                                 const Bundle &resources,
                                                                                 AppLanguage language)
{
    using Error = MembershipLegalDocumentLoadingError;
    const QString name = membershipLegalDocument::resourceName(document);
    const QString path =
        resources.path(name, QStringLiteral("md"), appLanguage::rawValue(language) + QStringLiteral(".lproj"));
    if (path.isEmpty())
        return Error{Error::Kind::resourceMissing, name};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{Error::Kind::unreadable, name};
    // Asking for one byte more than the limit tells a full file from an oversized one without
    // reading the rest: 1048576 bytes pass, 1048577 are refused.
    const QByteArray bytes = file.read(kMaxLegalDocumentBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxLegalDocumentBytes)
        return Error{Error::Kind::unreadable, name};
    // Stateless, so a character cut off at the end of the file counts as an error instead of being
    // held for a further call. The error is asked for only after the conversion to QString, which
    // does the decoding.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return Error{Error::Kind::unreadable, name};
    return parse(text, name);
}

} // namespace talvenor
