#include "net/SecretRedaction.h"

#include <QRegularExpression>

#include <algorithm>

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
        // The same key percent-encoded, as it appears inside an address.
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        if (encoded != secret)
            result.replace(encoded, placeholder());
    }
    return redactTokens(redactUserInfo(redactQueryValues(result)));
}

QString redactedUrl(const QUrl &url)
{
    return redact(url.toString(QUrl::FullyEncoded));
}

} // namespace talvenor::secretRedaction
