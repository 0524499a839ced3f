#include "platform/SharedLibrary.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>
#include <variant>

using talvenor::SharedLibrary;

namespace {

// A small library of the system that nothing in this test program links: the pixel library the
// AAC encoder's dependencies bring in.
constexpr auto kLibrary = "libpixman-1.so.0";

bool isMapped(const char *fileName)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(fileName);
}

TEST(SharedLibraryTest, KeepingLoadedHoldsALibraryPastItsLastHandleButLoadsNothingNew)
{
    if (isMapped(kLibrary))
        GTEST_SKIP() << kLibrary << " is linked into this program";
    // Absent: nothing is loaded for it.
    EXPECT_FALSE(SharedLibrary::keepLoadedIfPresent(QString::fromLatin1(kLibrary)));
    EXPECT_FALSE(isMapped(kLibrary));

    auto opened = SharedLibrary::open(QString::fromLatin1(kLibrary));
    if (std::holds_alternative<QString>(opened))
        GTEST_SKIP() << kLibrary << " is not installed: " << qPrintable(std::get<QString>(opened));
    ASSERT_TRUE(isMapped(kLibrary));
    EXPECT_TRUE(SharedLibrary::keepLoadedIfPresent(QString::fromLatin1(kLibrary)));
    std::get<std::unique_ptr<SharedLibrary>>(opened).reset();
    EXPECT_TRUE(isMapped(kLibrary)) << "the last handle's going unloaded a library that was to stay";
}

TEST(SharedLibraryTest, AnOpenedLibraryIsUnloadedWithItsLastHandle)
{
    // The counterpart: without keeping, a library opened only here goes with its handle.
    constexpr auto other = "libogg.so.0";
    if (isMapped(other))
        GTEST_SKIP() << other << " is linked into this program";
    auto opened = SharedLibrary::open(QString::fromLatin1(other));
    if (std::holds_alternative<QString>(opened))
        GTEST_SKIP() << other << " is not installed";
    ASSERT_TRUE(isMapped(other));
    std::get<std::unique_ptr<SharedLibrary>>(opened).reset();
    EXPECT_FALSE(isMapped(other));
}

} // namespace
