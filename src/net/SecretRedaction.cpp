#include "net/SecretRedaction.h"

#include <QRegularExpression>

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>

namespace talvenor::secretRedaction {

namespace {

// Query parameters that carry a credential, compared without letter case.
const QStringList &secretParameterNames()
{
    static const QStringList names{
        QStringLiteral("key"),          QStringLiteral("api_key"),     QStringLiteral("apikey"),
        QStringLiteral("api-key"),      QStringLiteral("access_token"), QStringLiteral("token"),
        QStringLiteral("auth"),         QStringLiteral("signature"),   QStringLiteral("sig"),
        QStringLiteral("x-goog-api-key"), QStringLiteral("client_secret"), QStringLiteral("password"),
    };
    return names;
}

QString placeholder()
{
    return QString::fromLatin1(kPlaceholder);
}

QString redactQueryValues(const QString &text)
{
    // name=value inside a query string: after "?", "&" or ";", up to the next separator,
    // white space, quote or fragment mark.
    static const QRegularExpression pattern(
        QStringLiteral("([?&;](?:%1)=)[^&;#\\s\"'<>]*")
            .arg(secretParameterNames().join(QLatin1Char('|')).replace(QLatin1Char('-'), QStringLiteral("\\-"))),
        QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(pattern, QStringLiteral("\\1") + placeholder());
    return result;
}

QString redactUserInfo(const QString &text)
{
    // scheme://user:password@host
    static const QRegularExpression pattern(QStringLiteral("([A-Za-z][A-Za-z0-9+.\\-]*://[^/\\s:@]*:)[^/\\s@]*@"));
    QString result = text;
    result.replace(pattern, QStringLiteral("\\1") + placeholder() + QLatin1Char('@'));
    return result;
}

QString redactTokens(const QString &text)
{
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[A-Za-z0-9._~+/=\\-]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Header lines as the program writes them, e.g. in a dumped request.
    static const QRegularExpression header(
        QStringLiteral("((?:X-Signature|X-Api-Key|x-goog-api-key|api-key)\\s*[:=]\\s*)[^\\s,;\"']+"),
        QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(bearer, QStringLiteral("\\1") + placeholder());
    result.replace(header, QStringLiteral("\\1") + placeholder());
    return result;
}

// One character of the decoded view of a text, with the span of the text it was spelled by.
struct ViewCharacter {
    QChar character;
    qsizetype begin;
    qsizetype end;
};

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The value of `count` hex digits at `at`, or -1.
int hexAt(QStringView text, qsizetype at, qsizetype count)
{
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const int digit = hexValue(text.at(at + i));
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The HTML entities that name characters keys are made of (and the line break).
const std::pair<QLatin1StringView, char16_t> kNamedEntities[] = {
    {QLatin1StringView("amp"), u'&'},     {QLatin1StringView("lt"), u'<'},       {QLatin1StringView("gt"), u'>'},
    {QLatin1StringView("quot"), u'"'},    {QLatin1StringView("apos"), u'\''},    {QLatin1StringView("sol"), u'/'},
    {QLatin1StringView("bsol"), u'\\'},   {QLatin1StringView("plus"), u'+'},     {QLatin1StringView("equals"), u'='},
    {QLatin1StringView("percnt"), u'%'},  {QLatin1StringView("lowbar"), u'_'},   {QLatin1StringView("period"), u'.'},
    {QLatin1StringView("colon"), u':'},   {QLatin1StringView("excl"), u'!'},     {QLatin1StringView("num"), u'#'},
    {QLatin1StringView("dollar"), u'$'},  {QLatin1StringView("ast"), u'*'},      {QLatin1StringView("comma"), u','},
    {QLatin1StringView("semi"), u';'},    {QLatin1StringView("quest"), u'?'},    {QLatin1StringView("commat"), u'@'},
    {QLatin1StringView("Hat"), u'^'},     {QLatin1StringView("grave"), u'`'},    {QLatin1StringView("vert"), u'|'},
    {QLatin1StringView("NewLine"), u'\n'},
};

struct Decoded {
    char16_t character = 0;
    qsizetype length = 0; // 0: nothing spelled at this place
};

// "&#47;", "&#x2F;" or "&sol;" at `at`.
Decoded htmlEntityAt(QStringView text, qsizetype at)
{
    // The longest name known is eight letters, a reference to a character seven digits.
    const qsizetype semicolon = text.sliced(at).first(std::min<qsizetype>(text.size() - at, 11)).indexOf(u';') + at;
    if (semicolon <= at)
        return {};
    const QStringView name = text.sliced(at + 1, semicolon - at - 1);
    const qsizetype length = semicolon - at + 1;
    if (name.startsWith(u'#')) {
        bool isNumber = false;
        const bool isHex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
        const uint value = name.sliced(isHex ? 2 : 1).toUInt(&isNumber, isHex ? 16 : 10);
        if (!isNumber || value == 0 || value > 0xFFFF)
            return {};
        return {char16_t(value), length};
    }
    for (const auto &[entity, character] : kNamedEntities) {
        if (name == entity)
            return {character, length};
    }
    return {};
}

// The one character spelled at `at` by an escape: JSON ("\/", "\u002F"), percent-encoding in
// either letter case ("%2F", "%2f"; ASCII only) or an HTML character reference.
Decoded escapeAt(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c == u'\\' && at + 1 < text.size()) {
        switch (text.at(at + 1).unicode()) {
        case u'u': {
            const int value = hexAt(text, at + 2, 4);
            return value < 0 ? Decoded{} : Decoded{char16_t(value), 6};
        }
        case u'n':
            return {u'\n', 2};
        case u'r':
            return {u'\r', 2};
        case u't':
            return {u'\t', 2};
        case u'/':
        case u'\\':
        case u'"':
        case u'\'':
            return {text.at(at + 1).unicode(), 2};
        default:
            return {};
        }
    }
    if (c == u'%') {
        const int value = hexAt(text, at + 1, 2);
        return value < 0 || value >= 0x80 ? Decoded{} : Decoded{char16_t(value), 3};
    }
    if (c == u'&')
        return htmlEntityAt(text, at);
    return {};
}

// "<br>", "<br/>" or "<br />" at `at`, in any letter case, as a line break.
Decoded lineBreakTagAt(QStringView text, qsizetype at)
{
    if (!text.sliced(at).startsWith(u"<br", Qt::CaseInsensitive))
        return {};
    qsizetype end = at + 3;
    while (end < text.size() && (text.at(end) == u' ' || text.at(end) == u'\t'))
        ++end;
    if (end < text.size() && text.at(end) == u'/')
        ++end;
    if (end >= text.size() || text.at(end) != u'>')
        return {};
    return {u'\n', end + 1 - at};
}

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// Compared as one: a form-encoded space ("+") and a space.
char16_t comparable(char16_t c)
{
    return c == u' ' ? u'+' : c;
}

// The text as a server meant it, one escape deep: every escape replaced by its character, and
// line breaks (raw, escaped, or "<br>") with the indentation after them left out, so that a
// key cut by a line break reads whole.
QList<ViewCharacter> decodedView(QStringView text)
{
    QList<ViewCharacter> view;
    view.reserve(text.size());
    bool isAfterBreak = false;
    for (qsizetype at = 0; at < text.size();) {
        Decoded decoded = escapeAt(text, at);
        if (decoded.length == 0)
            decoded = lineBreakTagAt(text, at);
        if (decoded.length == 0)
            decoded = {text.at(at).unicode(), 1};
        const qsizetype begin = at;
        at += decoded.length;
        if (isLineBreak(decoded.character) || (isAfterBreak && (decoded.character == u' ' || decoded.character == u'\t'))) {
            // Left out of the view; a run on both sides of it takes it along.
            isAfterBreak = true;
            continue;
        }
        isAfterBreak = false;
        view.append({QChar(comparable(decoded.character)), begin, at});
    }
    return view;
}

// The length of the pieces of `secret` looked for on their own: the whole of a short key, half
// of a key up to 16 characters (but at least 4), 8 characters of a longer one.
qsizetype fragmentLength(qsizetype secretLength)
{
    if (secretLength <= 8)
        return secretLength;
    return std::clamp<qsizetype>(secretLength / 2, 4, 8);
}

// `text` with every run of the secret's fragments in its decoded view replaced, whichever way
// each character of the run was spelled.
QString redactSpellings(const QString &text, const QString &secret)
{
    const QList<ViewCharacter> view = decodedView(text);
    const qsizetype length = fragmentLength(secret.size());
    if (view.size() < length)
        return text;
    std::u16string comparableSecret;
    comparableSecret.reserve(size_t(secret.size()));
    for (QChar c : secret)
        comparableSecret.push_back(comparable(c.unicode()));
    std::unordered_set<std::u16string_view> fragments;
    for (size_t at = 0; at + size_t(length) <= comparableSecret.size(); ++at)
        fragments.insert(std::u16string_view(comparableSecret).substr(at, size_t(length)));
    std::u16string viewText;
    viewText.reserve(size_t(view.size()));
    for (const ViewCharacter &character : view)
        viewText.push_back(character.character.unicode());

    // Runs of the view covered by fragments, as [first, last] view positions.
    QList<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype at = 0; at + length <= view.size(); ++at) {
        if (!fragments.contains(std::u16string_view(viewText).substr(size_t(at), size_t(length))))
            continue;
        const qsizetype last = at + length - 1;
        if (!runs.isEmpty() && runs.last().second + 1 >= at)
            runs.last().second = std::max(runs.last().second, last);
        else
            runs.append({at, last});
    }
    QString result = text;
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        const qsizetype begin = view.at(run->first).begin;
        result.replace(begin, view.at(run->second).end - begin, placeholder());
    }
    return result;
}

} // namespace

QString redact(const QString &text, const QStringList &knownSecrets)
{
    QString result = text;
    // Longest first, so a key that contains a shorter one is replaced whole.
    QStringList secrets;
    for (const QString &secret : knownSecrets) {
        const QString trimmed = secret.trimmed();
        if (!trimmed.isEmpty())
            secrets.append(trimmed);
    }
    std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &secret : secrets) {
        result.replace(secret, placeholder());
        result = redactSpellings(result, secret);
    }
    return redactTokens(redactUserInfo(redactQueryValues(result)));
}

QString redactedUrl(const QUrl &url)
{
    return redact(url.toString(QUrl::FullyEncoded));
}

} // namespace talvenor::secretRedaction
