// Every text key the program's views and presenters look up is in both string tables, and the
// two tables hold the same keys: a missing key shows itself ("insertion.selection_ready") instead
// of words.
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QString sourceRoot()
{
    return qEnvironmentVariable("TALVENOR_SOURCE_DIR");
}

QSet<QString> tableKeys(const QString &language)
{
    QSet<QString> keys;
    QDirIterator files(sourceRoot() + QStringLiteral("/resources/") + language + QStringLiteral(".lproj"),
                       {QStringLiteral("*.json")}, QDir::Files);
    while (files.hasNext()) {
        QFile file(files.next());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_FALSE(table.isEmpty()) << file.fileName().toStdString() << " is no string table";
        for (auto entry = table.begin(); entry != table.end(); ++entry)
            keys.insert(entry.key());
    }
    return keys;
}

struct LookedUpKey {
    QString key;
    QString file;
};

// The keys the sources hand to a lookup (localizedString, a presenter's localized) or keep in a
// constant named as a key, with the file that uses each.
QList<LookedUpKey> lookedUpKeys()
{
    static const QString keyPattern = QStringLiteral(R"re("([a-z][A-Za-z0-9_]*(?:\.[A-Za-z0-9_]+)+)")re");
    static const QString wrapped = QStringLiteral(R"re(\s*(?:QStringLiteral\(|QLatin1String\(|QString::fromLatin1\()?\s*)re");
    const QRegularExpression lookups(QStringLiteral(R"re(\b(?:localizedString|localized)\()re") + wrapped + keyPattern);
    const QRegularExpression constants(QStringLiteral(R"re(\bk\w*Key\s*(?:=|\{)\s*)re") + wrapped + keyPattern);
    QList<LookedUpKey> found;
    QDirIterator files(sourceRoot() + QStringLiteral("/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (const QRegularExpression *pattern : {&lookups, &constants}) {
            for (auto match = pattern->globalMatch(text); match.hasNext();)
                found.append({match.next().captured(1), file.fileName()});
        }
    }
    return found;
}

TEST(ShownKeys, EveryKeyTheProgramLooksUpIsInBothStringTables)
{
    ASSERT_FALSE(sourceRoot().isEmpty()) << "TALVENOR_SOURCE_DIR names the source tree";
    const QSet<QString> english = tableKeys(QStringLiteral("en"));
    const QSet<QString> chinese = tableKeys(QStringLiteral("zh-Hans"));
    const QList<LookedUpKey> keys = lookedUpKeys();
    // The walk finds the lookups it is meant to find, among them the result panel's notices.
    ASSERT_TRUE(std::any_of(keys.begin(), keys.end(),
                            [](const LookedUpKey &k) { return k.key == QStringLiteral("insertion.selection_ready"); }));
    for (const LookedUpKey &looked : keys) {
        EXPECT_TRUE(english.contains(looked.key)) << looked.key.toStdString() << " (" << looked.file.toStdString()
                                                  << ") is missing in English";
        EXPECT_TRUE(chinese.contains(looked.key)) << looked.key.toStdString() << " (" << looked.file.toStdString()
                                                  << ") is missing in Chinese";
    }
    for (const QString &key : english - chinese)
        ADD_FAILURE() << key.toStdString() << " is only in English";
    for (const QString &key : chinese - english)
        ADD_FAILURE() << key.toStdString() << " is only in Chinese";
}

} // namespace
