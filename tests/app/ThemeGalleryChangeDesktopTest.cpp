#include "app/ThemeGalleryChangeListener.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using talvenor::ThemeGalleryChangeListener;

TEST(ThemeGalleryChange, ThemeIdIsReadOnlyFromANonEmptyString)
{
    EXPECT_EQ(ThemeGalleryChangeListener::themeGalleryChangeThemeID({{"themeID", QStringLiteral("aurora")}}),
              std::optional<QString>(QStringLiteral("aurora")));
    EXPECT_EQ(ThemeGalleryChangeListener::themeGalleryChangeThemeID({}), std::nullopt);
    EXPECT_EQ(ThemeGalleryChangeListener::themeGalleryChangeThemeID({{"themeID", QString()}}), std::nullopt);
    EXPECT_EQ(ThemeGalleryChangeListener::themeGalleryChangeThemeID({{"themeID", 7}}), std::nullopt);
}

TEST(ThemeGalleryChange, ASignalOnTheSessionBusReachesTheHandler)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    std::vector<std::optional<QString>> received;
    ThemeGalleryChangeListener listener(QStringLiteral("com.mossgrin.Talvenor"),
                                        [&received](const std::optional<QString> &id) { received.push_back(id); });
    ASSERT_TRUE(listener.isListening());

    auto send = [](const QVariantMap &userInfo) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/mossgrin/Talvenor"),
                                                         QStringLiteral("com.mossgrin.Talvenor"),
                                                         QStringLiteral("themeGalleryDidChange"));
        signal << userInfo;
        return QDBusConnection::sessionBus().send(signal);
    };
    ASSERT_TRUE(send({{"themeID", QStringLiteral("aurora")}}));
    ASSERT_TRUE(send({}));
    ASSERT_TRUE(QTest::qWaitFor([&received] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received.at(0), std::optional<QString>(QStringLiteral("aurora")));
    EXPECT_EQ(received.at(1), std::nullopt);
}

} // namespace
