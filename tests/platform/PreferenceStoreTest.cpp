/*
 * Exercises a JSON-backed preference store at three levels: the reader that classifies a file as
 * read, missing, unreadable or refused, the store that turns one file into typed values, and the
 * suites object that maps names to shared stores. Many tests write through one store and then open
 * a second on the same path, so that the answer comes from disk rather than from memory. The
 * loading tests put a file in place first, because a store takes in its file and sets bad content
 * aside while it is constructed. Each test works in temporary folders of its own, so no state
 * passes between them.
 */
#include "platform/PreferenceFileReader.h"
#include "platform/PreferenceStore.h"

#include <QDir>
#include <QPoint>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using talvenor::PreferenceFileReader;
using talvenor::PreferenceStore;
using talvenor::PreferenceSuites;

namespace {

// One round trip: the value handed to setValue and the type expected back. The two differ where
// the store widens, as for the int 42 that reads back as LongLong. The name becomes the last part
// of the test's name, so it may hold only letters, digits and underscores.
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
        // The scope ends this store before the path is opened again, so the second store can only
        // know what reached the disk.
        PreferenceStore store(path);
        ASSERT_TRUE(store.setValue("key", c.written));
        // The type is already the stored one before any reopening: an int is answered as LongLong
        // at once, so a caller sees the same type in this run and the next.
        EXPECT_EQ(store.value("key").typeId(), c.readType);
    }
    PreferenceStore reopened(path);
    const QVariant read = reopened.value("key");
    EXPECT_EQ(read.typeId(), c.readType);
    // Only a top-level int is widened for the comparison. The array case already holds its 7 as a
    // qint64, so it can be compared as written.
    EXPECT_EQ(read, c.written.typeId() == QMetaType::Int ? QVariant(qint64(c.written.toInt())) : c.written);
}

// The 250 milliseconds make the date case fail if the stored form kept whole seconds only.
const QDateTime kDate = QDateTime::fromString("2026-01-31T09:05:07.250Z", Qt::ISODateWithMs);

// Several cases sit where plain JSON would lose something: 3.0 must not return as an integer, and
// 2^53 (9007199254740992) ends the range in which a double holds each integer exactly. The byte
// array needs its explicit length of 17, since the NUL after the 14 characters of text would
// otherwise end it; the count takes in that NUL, the 0xFF and the literal's own terminator.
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

    // The spy is attached before the first write, so it counts both changes: one signal for
    // setting the value and one for removing it.
    QSignalSpy changed(&store, &PreferenceStore::valueChanged);
    ASSERT_TRUE(store.setValue("Talvenor.startHidden", false));
    ASSERT_TRUE(store.remove("Talvenor.startHidden"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(PreferenceStore(dir.filePath("suite.json")).contains("Talvenor.startHidden"));
}

TEST(PreferenceStore, TheFoldersItCreatesArePrivate)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data/Talvenor");
    ASSERT_TRUE(PreferenceStore(folder + "/suite.json").setValue("Talvenor.startHidden", true));
    for (const QString &created : {dir.filePath("data"), folder}) {
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(created).constData(), &info), 0) << created.toStdString();
        // Parent and leaf are both checked, since making one path can create several folders. The
        // mask keeps the nine permission bits and drops the file type that st_mode also carries.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << created.toStdString();
    }
}

TEST(PreferenceStore, UnstorableValueIsRefusedAndNothingChanges)
{
    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("suite.json"));
    EXPECT_FALSE(store.setValue("k", QVariant::fromValue(QPoint(1, 2))));
    // A list is storable only if its items are: the point inside gets the whole list refused,
    // rather than stored without it.
    EXPECT_FALSE(store.setValue("k", QVariant(QVariantList{QVariant::fromValue(QPoint(1, 2))})));
    EXPECT_FALSE(store.contains("k"));
    // A refused value must not even cause an empty suite to be written.
    EXPECT_FALSE(QFile::exists(dir.filePath("suite.json")));
}

TEST(PreferenceStore, CorruptFileIsKeptAsideAndReadAsEmpty)
{
    // The first content is not JSON at all; the second parses, but its root is an array where a
    // suite needs an object. Both must be handled alike.
    for (const QByteArray &content : {QByteArray("{not json"), QByteArray("[1,2]")}) {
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

TEST(PreferenceStore, NonFiniteDoublesAreRefusedAndTheSuiteSurvivesARestart)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTemporaryDir dir;
    const QString path = dir.filePath("suite.json");
    {
        PreferenceStore store(path);
        ASSERT_TRUE(store.setValue("Talvenor.widgetPositionX", 10.5));
        ASSERT_TRUE(store.setValue("Talvenor.widgetPositionY", 20.0));
        ASSERT_TRUE(store.setValue("Talvenor.language", "en"));
        // JSON has no form for NaN or infinity, so such a number could not be read back as a
        // double. The float, list and map cases check that the refusal also covers the narrower
        // type and values nested one level down.
        for (const QVariant &value : {QVariant(nan), QVariant(inf), QVariant(-inf), QVariant(float(nan)),
                                      QVariant(QVariantList{QVariant(1.0), QVariant(nan)}),
                                      QVariant(QVariantMap{{"x", QVariant(inf)}})}) {
            EXPECT_FALSE(store.setValue("Talvenor.widgetPositionX", value)) << value.toString().toStdString();
            EXPECT_FALSE(PreferenceStore::isStorable(value));
        }
        EXPECT_EQ(store.value("Talvenor.widgetPositionX"), QVariant(10.5));
    }
    PreferenceStore reopened(path);
    // The keys come back sorted, not in the order they were written (X, Y, language).
    EXPECT_EQ(reopened.keys(), (QStringList{"Talvenor.language", "Talvenor.widgetPositionX", "Talvenor.widgetPositionY"}));
    EXPECT_EQ(reopened.value("Talvenor.widgetPositionX"), QVariant(10.5));
}

TEST(PreferenceStore, UndecodableValuesAreKeptAsideAndTheOthersRead)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("suite.json");
    // A double written as null by an older build, and a type from a newer one.
    const QByteArray content = R"({"version":1,"values":{
        "Talvenor.language":{"type":"string","value":"en"},
        "Talvenor.widgetPositionX":{"type":"double","value":null},
        "Talvenor.startHidden":{"type":"bool","value":true},
        "Talvenor.homePage":{"type":"url","value":"https://example.org"},
        "customHotkey":{"type":"data","value":"e30="}}})";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    PreferenceStore store(path);
    // Two of the five entries cannot be decoded, and they cost only themselves: the other three
    // still load.
    EXPECT_EQ(store.keys(), (QStringList{"Talvenor.language", "Talvenor.startHidden", "customHotkey"}));
    // Data is held as Base64: e30= stands for the two bytes 7B 7D, which are the text {}.
    EXPECT_EQ(store.value("customHotkey"), QVariant(QByteArray("{}")));

    QFile aside(path + ".corrupt");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    // The kept file has the suite's own layout but holds just the entries that failed, so the url
    // entry can still be looked up in it by key.
    const QVariantMap kept = QJsonDocument::fromJson(aside.readAll()).object().value("values").toObject().toVariantMap();
    EXPECT_EQ(kept.keys(), (QStringList{"Talvenor.homePage", "Talvenor.widgetPositionX"}));
    EXPECT_EQ(kept.value("Talvenor.homePage").toMap().value("value"), QVariant("https://example.org"));

    ASSERT_TRUE(store.setValue("Talvenor.language", "zh-Hans"));
    EXPECT_EQ(PreferenceStore(path).keys(), (QStringList{"Talvenor.language", "Talvenor.startHidden", "customHotkey"}));
}

// Reports every existing file as unreadable, as a file of another owner or without read
// permission is to a process that is not root.
class UnreadableFiles : public PreferenceFileReader {
public:
    Result read(const QString &filePath) const override
    {
        // The two answers must stay apart: a missing file is an ordinary empty start that may be
        // written, while an unreadable one may hold settings and has to block writes.
        if (!QFileInfo::exists(filePath))
            return {Status::missing, {}, {}};
        return {Status::unreadable, {}, QStringLiteral("Permission denied")};
    }
};

TEST(PreferenceStore, AFileThatCannotBeReadIsNeverOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("suite.json");
    {
        PreferenceStore store(path);
        ASSERT_TRUE(store.setValue("Talvenor.language", "en"));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are taken while the file can still be read, for the comparison at the end.
    const QByteArray before = file.readAll();
    file.close();

    // Declared before the stores, so it is destroyed after them and stays valid for as long as
    // they live.
    const UnreadableFiles unreadable;
    std::vector<std::unique_ptr<PreferenceStore>> stores;
    stores.push_back(std::make_unique<PreferenceStore>(path, unreadable));
    // Without root, the file system itself refuses the read.
    if (::geteuid() != 0) {
        // Permission bits do not hold root back, so this half runs for other users only. Here the
        // default reader meets a real refusal.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
        stores.push_back(std::make_unique<PreferenceStore>(path));
    }
    for (const auto &store : stores) {
        EXPECT_TRUE(store->keys().isEmpty());
        // Accepting a write here would replace the file with a suite built from an empty start,
        // and the saved language would be lost. The removal below is refused too, although the key
        // is not in memory.
        EXPECT_FALSE(store->setValue("Talvenor.startHidden", true));
        EXPECT_FALSE(store->setValue("Talvenor.language", "zh-Hans"));
        EXPECT_FALSE(store->remove("Talvenor.language"));
        EXPECT_FALSE(store->contains("Talvenor.startHidden"));
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    // This read depends on the permissions having been restored just before; with mode 0 it would
    // fail for a user other than root.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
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
        // Constructing the store is enough: loading finds the bad content and sets it aside, so no
        // call on it is needed.
        PreferenceStore store(path);
    }
    // The first copy takes the plain .corrupt name. As that is then occupied, the second gets a
    // number, .corrupt.1.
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
    // This write also creates the folder, and it has to succeed so that there is an earlier value
    // to keep.
    ASSERT_TRUE(store.setValue("k", 1));
    // A file where the folder should be makes every later write fail.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    EXPECT_FALSE(store.setValue("k", 2));
    // After a failed write the store still answers what was last saved, so memory does not run
    // ahead of the disk. The 1 went in as an int and is read as a qint64.
    EXPECT_EQ(store.value("k"), QVariant(qint64(1)));
}

// Files that are not a suite's file at all: each is refused without being read (a FIFO would
// block the opening for good, a link to /dev/zero would be read without end, a huge file would
// stall it), kept aside where it was, and the suite starts empty beside the other suites.
TEST(PreferenceStore, AFileThatIsNotARegularFileOfASuitesSizeIsRefusedAndKeptAside)
{
    struct Case {
        const char *name;
        // Puts the odd entry at the suite's path and tells whether that worked, so that a failed
        // set-up is not mistaken for a refusal.
        std::function<bool(const QString &)> make;
        const char *sentence;
    };
    const std::vector<Case> cases{
        {"fifo", [](const QString &path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "is not a regular file"},
        {"link to /dev/zero", [](const QString &path) { return QFile::link("/dev/zero", path); },
         "is not a regular file"},
        {"directory", [](const QString &path) { return QDir().mkpath(path); }, "is not a regular file"},
        {"200 MB", [](const QString &path) {
             // The text is the opening of a plausible suite, 11 bytes long. The resize then
             // extends the file to 209715200 bytes, well over the reader's limit of 32 MB.
             QFile file(path);
             // Sparse: the size is what is checked, no block is written.
             return file.open(QIODevice::WriteOnly) && file.write("{\"values\":{") == 11 && file.resize(200 * 1024 * 1024);
         },
         "is larger than"},
    };
    for (const Case &testCase : cases) {
        QTemporaryDir dir;
        {
            // A healthy suite is saved first, to show later that refusing one file leaves its
            // neighbour readable.
            PreferenceSuites first(dir.path(), "com.mossgrin.Talvenor");
            ASSERT_TRUE(first.suite("other").setValue("kept", 7)) << testCase.name;
        }
        const QString path = dir.filePath("com.mossgrin.Talvenor.json");
        ASSERT_TRUE(testCase.make(path)) << testCase.name;

        PreferenceSuites suites(dir.path(), "com.mossgrin.Talvenor");
        EXPECT_TRUE(suites.standard().keys().isEmpty()) << testCase.name;
        EXPECT_EQ(suites.suite("other").value("kept"), QVariant(qint64(7))) << testCase.name;
        // What was there is kept aside as it was (a FIFO stays a FIFO), and the suite writes anew.
        const QFileInfo aside(path + ".corrupt");
        // exists() follows a link while isSymLink() looks at the link itself, so a kept link
        // counts whether or not its target can be reached.
        EXPECT_TRUE(aside.exists() || aside.isSymLink()) << testCase.name;
        ASSERT_TRUE(suites.standard().setValue("k", true)) << testCase.name;
        // The write must leave a regular file here. For the link case this also shows that the
        // path no longer leads to the device.
        EXPECT_TRUE(QFileInfo(path).isFile()) << testCase.name;
        PreferenceStore reopened(path);
        EXPECT_EQ(reopened.value("k"), QVariant(true)) << testCase.name;
    }
}

TEST(PreferenceFileReader, TheRefusalSaysWhatTheFileIs)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // No process has the FIFO open for writing, so an ordinary blocking open would hang here;
    // getting an answer at all is part of the check.
    const PreferenceFileReader::Result refused = PreferenceFileReader::files().read(fifo);
    EXPECT_EQ(refused.status, PreferenceFileReader::Status::refused);
    EXPECT_EQ(refused.error, fifo + " is not a regular file (a folder, device, pipe or socket), so it was not read.");

    QFile large(dir.filePath("large.json"));
    // One byte over the limit is the smallest size that must be refused.
    ASSERT_TRUE(large.open(QIODevice::WriteOnly) && large.resize(PreferenceFileReader::kMaximumBytes + 1));
    large.close();
    const PreferenceFileReader::Result tooLarge = PreferenceFileReader::files().read(large.fileName());
    EXPECT_EQ(tooLarge.status, PreferenceFileReader::Status::refused);
    EXPECT_EQ(tooLarge.error, large.fileName() + " is larger than 32 MB, so it was not read.");

    EXPECT_EQ(PreferenceFileReader::files().read(dir.filePath("none.json")).status,
              PreferenceFileReader::Status::missing);
}

// A file is read whole into a buffer of about its own size, not one of the reader's bound (which
// the answer would otherwise carry for as long as it is kept).
TEST(PreferenceFileReader, AFileReadsWholeIntoABufferOfItsOwnSize)
{
    for (const qsizetype size : {qsizetype(0), qsizetype(14), qsizetype(300 * 1024)}) {
        QTemporaryDir dir;
        QFile file(dir.filePath("suite.json"));
        // The repeating alphabet makes misplaced blocks visible: 65536 leaves a remainder of 16
        // when divided by 26, so a block of 64 KB in the wrong place would start on the wrong
        // letter.
        QByteArray written(size, 'x');
        for (qsizetype index = 0; index < size; ++index)
            written[index] = char('a' + index % 26);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(written) == size);
        file.close();

        const PreferenceFileReader::Result read = PreferenceFileReader::files().read(file.fileName());
        EXPECT_EQ(read.status, PreferenceFileReader::Status::read) << size;
        EXPECT_EQ(read.bytes, written) << size;
        // Up to 64 KB of slack is allowed. For the 14-byte file the capacity must stay below
        // 65550, far from the 32 MB bound.
        EXPECT_LT(read.bytes.capacity(), size + 64 * 1024) << size;
    }
}

TEST(PreferenceSuites, OneNameIsOneSharedStore)
{
    QTemporaryDir dir;
    PreferenceSuites suites(dir.path(), "com.mossgrin.Talvenor");
    // Addresses are compared, not contents: two stores on one file would each hold their own
    // values and could overwrite each other's changes.
    EXPECT_EQ(&suites.standard(), &suites.suite("com.mossgrin.Talvenor"));
    EXPECT_NE(&suites.standard(), &suites.suite("com.mossgrin.Talvenor.debug"));

    ASSERT_TRUE(suites.suite("com.mossgrin.Talvenor").setValue("Talvenor.language", "en"));
    EXPECT_EQ(suites.standard().value("Talvenor.language"), QVariant("en"));
    EXPECT_TRUE(QFile::exists(dir.filePath("com.mossgrin.Talvenor.json")));
}

} // namespace
