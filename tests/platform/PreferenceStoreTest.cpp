#include "platform/PreferenceStore.h"

#include <QDir>
#include <QPoint>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using talvenor::PreferenceStore;
using talvenor::PreferenceSuites;

namespace {

struct TypedValueCase {
    const char *name;
    QVariant written;
    QMetaType::Type readType;
};

class PreferenceStoreTypes : public ::testing::TestWithParam<TypedValueCase> {};

TEST_P(PreferenceStoreTypes, ValueReadsBackWithItsTypeAfterReopening)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("suite.json");
    const TypedValueCase &c = GetParam();
    {
        PreferenceStore store(path);
        ASSERT_TRUE(store.setValue("key", c.written));
        EXPECT_EQ(store.value("key").typeId(), c.readType);
    }
    PreferenceStore reopened(path);
    const QVariant read = reopened.value("key");
    EXPECT_EQ(read.typeId(), c.readType);
    EXPECT_EQ(read, c.written.typeId() == QMetaType::Int ? QVariant(qint64(c.written.toInt())) : c.written);
}

const QDateTime kDate = QDateTime::fromString("2026-01-31T09:05:07.250Z", Qt::ISODateWithMs);

INSTANTIATE_TEST_SUITE_P(
    AllTypes, PreferenceStoreTypes,
    ::testing::Values(
        TypedValueCase{"false_bool", QVariant(false), QMetaType::Bool},
        TypedValueCase{"true_bool", QVariant(true), QMetaType::Bool},
        TypedValueCase{"integer", QVariant(42), QMetaType::LongLong},
        TypedValueCase{"large_integer", QVariant(qint64(1) << 53), QMetaType::LongLong},
        TypedValueCase{"whole_double", QVariant(3.0), QMetaType::Double},
        TypedValueCase{"fraction", QVariant(0.35), QMetaType::Double},
        TypedValueCase{"string", QVariant(QStringLiteral("zh-Hans 中文 😀")), QMetaType::QString},
        TypedValueCase{"empty_string", QVariant(QString("")), QMetaType::QString},
        TypedValueCase{"data", QVariant(QByteArray("{\"keyCode\":49}\0\xff", 17)), QMetaType::QByteArray},
        TypedValueCase{"date", QVariant(kDate), QMetaType::QDateTime},
        TypedValueCase{"array", QVariant(QVariantList{QVariant(true), QVariant(qint64(7)), QVariant(QString("x"))}),
                       QMetaType::QVariantList},
        TypedValueCase{"dictionary",
                       QVariant(QVariantMap{{"a", QVariant(false)}, {"b", QVariant(QVariantList{QVariant(1.5)})}}),
                       QMetaType::QVariantMap}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PreferenceStore, MissingKeyGivesFallbackAndRemoveDeletesIt)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("suite.json"));
    EXPECT_FALSE(store.contains("Talvenor.startHidden"));
    EXPECT_EQ(store.value("Talvenor.startHidden", true), QVariant(true));

    QSignalSpy changed(&store, &PreferenceStore::valueChanged);
    ASSERT_TRUE(store.setValue("Talvenor.startHidden", false));
    ASSERT_TRUE(store.remove("Talvenor.startHidden"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(PreferenceStore(dir.filePath("suite.json")).contains("Talvenor.startHidden"));
}

TEST(PreferenceStore, UnstorableValueIsRefusedAndNothingChanges)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("suite.json"));
    EXPECT_FALSE(store.setValue("k", QVariant::fromValue(QPoint(1, 2))));
    EXPECT_FALSE(store.setValue("k", QVariant(QVariantList{QVariant::fromValue(QPoint(1, 2))})));
    EXPECT_FALSE(store.contains("k"));
    EXPECT_FALSE(QFile::exists(dir.filePath("suite.json")));
}

TEST(PreferenceStore, CorruptFileIsKeptAsideAndReadAsEmpty)
{
    for (const QByteArray &content : {QByteArray("{not json"), QByteArray("[1,2]"),
                                      QByteArray(R"({"version":1,"values":{"k":{"type":"bool","value":"yes"}}})")}) {
        QTemporaryDir dir;
        const QString path = dir.filePath("suite.json");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        PreferenceStore store(path);
        EXPECT_TRUE(store.keys().isEmpty()) << content.constData();
        QFile aside(path + ".corrupt");
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly)) << content.constData();
        EXPECT_EQ(aside.readAll(), content);

        // A later write creates a fresh suite and leaves the kept copy alone.
        ASSERT_TRUE(store.setValue("k", true));
        EXPECT_TRUE(QFile::exists(path + ".corrupt"));
    }
}

TEST(PreferenceStore, SecondCorruptionDoesNotOverwriteTheFirstKeptCopy)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("suite.json");
    for (const QByteArray &content : {QByteArray("first"), QByteArray("second")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        PreferenceStore store(path);
    }
    QFile first(path + ".corrupt"), second(path + ".corrupt.1");
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(first.readAll(), "first");
    EXPECT_EQ(second.readAll(), "second");
}

TEST(PreferenceStore, FailedWriteIsReportedAndKeepsThePreviousValue)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("prefs");
    PreferenceStore store(folder + "/suite.json");
    ASSERT_TRUE(store.setValue("k", 1));
    // A file where the folder should be makes every later write fail.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_FALSE(store.setValue("k", 2));
    EXPECT_EQ(store.value("k"), QVariant(qint64(1)));
}

TEST(PreferenceSuites, OneNameIsOneSharedStore)
{
    QTemporaryDir dir;
    PreferenceSuites suites(dir.path(), "com.mossgrin.Talvenor");
    EXPECT_EQ(&suites.standard(), &suites.suite("com.mossgrin.Talvenor"));
    EXPECT_NE(&suites.standard(), &suites.suite("com.mossgrin.Talvenor.debug"));

    ASSERT_TRUE(suites.suite("com.mossgrin.Talvenor").setValue("Talvenor.language", "en"));
    EXPECT_EQ(suites.standard().value("Talvenor.language"), QVariant("en"));
    EXPECT_TRUE(QFile::exists(dir.filePath("com.mossgrin.Talvenor.json")));
}

} // namespace
