/*
 * Checks the debug log file, the debug view mode preference, the developer allow list and the
 * machine id reader, each without the real desktop. Files live in a temporary folder made per
 * test, time comes from a manual clock, and the serial number from a fake identity. Most steps
 * inside a test build on the state left by the ones before, so their order matters.
 */
#include "core/DebugLogFile.h"
#include "ShellFakes.h"
#include "core/DebugViewMode.h"
#include "core/DeveloperSwitch.h"
#include "platform/MachineIdentity.h"
#include "platform/PreferenceStore.h"
#include "support/ManualClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace talvenor;

namespace {

// A file that can't be opened reads as "<missing>", so a failed comparison tells an absent file
// from an empty one.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

} // namespace

TEST(DebugLogFile, LivesInTheCachesFolderOfTheEnvironment)
{
    EXPECT_EQ(debugLogFilePath(), QDir(qEnvironmentVariable("XDG_CACHE_HOME")).filePath("Talvenor_debug.log"));
}

TEST(DebugLogFile, CreatesTheFileWithOneLineThenAppendsKeepingEarlierLines)
{
    QTemporaryDir dir;
    // The 640 ms must vanish from the written stamp: it is cut to 09:05:07, not rounded up to
    // 09:05:08.
    talvenor::testing::ManualClock clock(QDateTime::fromString("2026-01-31T09:05:07.640Z", Qt::ISODateWithMs));
    const QString path = dir.filePath("Talvenor_debug.log");
    DebugLogFile file(path, clock);

    ASSERT_TRUE(file.append("applicationDidFinishLaunching, AXIsProcessTrusted=false"));
    EXPECT_EQ(readAll(path), "[2026-01-31T09:05:07Z] applicationDidFinishLaunching, AXIsProcessTrusted=false\n");

    // 25 hours cross both midnight and the end of the month: 31 January 09:05:07 becomes 1
    // February 10:05:07.
    clock.advance(std::chrono::hours(25));
    ASSERT_TRUE(file.append("second — 第二次"));
    EXPECT_EQ(readAll(path), "[2026-01-31T09:05:07Z] applicationDidFinishLaunching, AXIsProcessTrusted=false\n"
                             "[2026-02-01T10:05:07Z] second — 第二次\n");
}

TEST(DebugLogFile, TimeIsWrittenInUtc)
{
    // 18:05:07 at nine hours ahead of UTC is 09:05:07Z on the same day.
    const QDateTime tokyo(QDate(2026, 1, 31), QTime(18, 5, 7), QTimeZone(9 * 3600));
    EXPECT_EQ(DebugLogFile::formatLine(tokyo, "x"), "[2026-01-31T09:05:07Z] x\n");
}

TEST(DebugLogFile, WithoutAWritablePathTheLineIsDropped)
{
    QTemporaryDir dir;
    talvenor::testing::ManualClock clock;
    EXPECT_FALSE(DebugLogFile(QString(), clock).append("x"));
    // A folder where the file should be: cannot be opened for writing.
    QDir(dir.path()).mkdir("Talvenor_debug.log");
    EXPECT_FALSE(DebugLogFile(dir.filePath("Talvenor_debug.log"), clock).append("x"));
}

TEST(DebugViewMode, RawValuesRoundTripAndUnknownValuesReadAsAlpha)
{
    for (DebugViewMode mode : debugViewMode::kAllCases)
        EXPECT_EQ(debugViewMode::fromRawValue(debugViewMode::rawValue(mode)), mode);
    EXPECT_EQ(debugViewMode::rawValue(DebugViewMode::release), "release");
    EXPECT_EQ(debugViewMode::rawValue(DebugViewMode::alpha), "alpha");
    EXPECT_EQ(debugViewMode::rawValue(DebugViewMode::dev), "dev");
    EXPECT_LT(DebugViewMode::release, DebugViewMode::alpha);
    EXPECT_LT(DebugViewMode::alpha, DebugViewMode::dev);

    QTemporaryDir dir;
    PreferenceStore store(dir.filePath("standard.json"));
    EXPECT_EQ(debugViewMode::read(store), DebugViewMode::alpha);
    // An unknown string and then a value of the wrong type both fall back to alpha, as the missing
    // key did.
    store.setValue("Talvenor.debugViewMode", "beta");
    EXPECT_EQ(debugViewMode::read(store), DebugViewMode::alpha);
    store.setValue("Talvenor.debugViewMode", 2);
    EXPECT_EQ(debugViewMode::read(store), DebugViewMode::alpha);
    ASSERT_TRUE(debugViewMode::write(store, DebugViewMode::dev));
    // A second store on the same path shows that the value reached the file, not just the first
    // store's memory.
    EXPECT_EQ(debugViewMode::read(PreferenceStore(dir.filePath("standard.json"))), DebugViewMode::dev);
}

TEST(DeveloperSwitch, MatchesTheUpperCasedIdentifierAgainstTheAllowList)
{
    talvenor::testing::FakeMachineIdentity identity;
    // The second entry is lower case with blanks around it, yet matches below, so entries are
    // normalised as well as the serial. The switch is built once while the serial changes, so each
    // call must look it up again.
    const DeveloperSwitch developer(identity, {"C02XK1ABJG5H", " 0f3a9c "});

    identity.serial = std::nullopt;
    EXPECT_FALSE(developer.isWhitelistedDeveloper());
    identity.serial = "c02xk1abjg5h";
    EXPECT_TRUE(developer.isWhitelistedDeveloper());
    identity.serial = "0f3a9c";
    EXPECT_TRUE(developer.isWhitelistedDeveloper());
    // One character short of a listed entry: a prefix is not a match.
    identity.serial = "C02XK1ABJG5";
    EXPECT_FALSE(developer.isWhitelistedDeveloper());
    identity.serial = "";
    // Blank entries must not turn an empty serial into a match.
    EXPECT_FALSE(DeveloperSwitch(identity, {"", " "}).isWhitelistedDeveloper());
}

TEST(MachineIdentity, ReadsTheMachineIdFile)
{
    QTemporaryDir dir;
    // The local QFile closes when the lambda returns, which flushes the content before the next
    // read.
    const auto write = [&](const QByteArray &content) {
        QFile file(dir.filePath("machine-id"));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
    };
    // Created before the file exists and kept throughout, so the later results depend on reading
    // the file at each call.
    const auto identity = MachineIdentity::create(dir.filePath("machine-id"));
    EXPECT_EQ(identity->platformSerialNumber(), std::nullopt);
    write("4c4c4544004a3010805ac4c04f4d3532\n");
    EXPECT_EQ(identity->platformSerialNumber(), QString("4c4c4544004a3010805ac4c04f4d3532"));
    write("\n");
    EXPECT_EQ(identity->platformSerialNumber(), std::nullopt);
    write("not an id; rm -rf\n");
    EXPECT_EQ(identity->platformSerialNumber(), std::nullopt);
}
