#include "support/TestEnvironment.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct StartCase {
    const char *name;
    const char *tunables; // nullptr: not set
    const char *expected;
};

// The program starts again with the allocator's thread caches off, under its own name (of which
// the system keeps 15 characters), runs with its arguments as given, and hands its children the
// environment it was started with; a cache setting of the user's own stands.
TEST(ThreadCacheTest, TheProgramRunsWithoutThreadCachesAndLeavesTheEnvironmentAsItFoundIt)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator replaces glibc's";
#endif
    const QString probe = talvenor::testing::helperProgram(QStringLiteral("heap_cache_probe"));
    ASSERT_FALSE(probe.isEmpty());
    const StartCase cases[] = {
        {"nothing set", nullptr, "name=heap_cache_prob caches=off tunables=(unset) marked=no [a b] [--flag]"},
        {"another tunable", "glibc.malloc.arena_max=2",
         "name=heap_cache_prob caches=off tunables=glibc.malloc.arena_max=2 marked=no [a b] [--flag]"},
        {"the user's own count", "glibc.malloc.tcache_count=7",
         "name=heap_cache_prob caches=on tunables=glibc.malloc.tcache_count=7 marked=no [a b] [--flag]"},
    };
    for (const StartCase &c : cases) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("GLIBC_TUNABLES"));
        if (c.tunables)
            environment.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(c.tunables));
        process.setProcessEnvironment(environment);
        process.start(probe, {QStringLiteral("a b"), QStringLiteral("--flag")});
        ASSERT_TRUE(process.waitForFinished(10000)) << c.name;
        EXPECT_EQ(process.exitCode(), 0) << c.name;
        EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().toStdString(), c.expected) << c.name;
    }
}

} // namespace
