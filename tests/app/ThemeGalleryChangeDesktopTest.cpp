/*
 * Checks how a theme change signal becomes a theme id for a handler. Two tests call the listener's
 * static functions without sending anything: one picks the id out of the signal's user info, the
 * other decides from a uid lookup whether the sender is refused. The other two send a real signal
 * over the session bus to a fixture that stores what its listener reports, and they skip outside
 * the headless desktop.
 */
#include "app/ThemeGalleryChangeListener.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using talvenor::ThemeGalleryChangeListener;

TEST(ThemeGalleryChange, ThemeIdIsReadOnlyFromANonEmptyString)
{
    EXPECT_EQ(ThemeGalleryChangeListener::themeGalleryChangeThemeID({{"themeID", QStringLiteral("aurora")}}),
              std::optional<QString>(QStringLiteral("aurora")));
    // A missing key, an empty string and a value of another type all come out as nullopt.
    EXPECT_EQ(ThemeGalleryChangeListener::themeGalleryChangeThemeID({}), std::nullopt);
    EXPECT_EQ(ThemeGalleryChangeListener::themeGalleryChangeThemeID({{"themeID", QString()}}), std::nullopt);
    // QVariant would turn the number 7 into the text "7" if asked for a string, so the type has to
    // be checked before converting.
    EXPECT_EQ(ThemeGalleryChangeListener::themeGalleryChangeThemeID({{"themeID", 7}}), std::nullopt);
}

TEST(ThemeGalleryChange, OnlyALiveSenderOfAnotherUserOrAFailedLookupIsRefused)
{
    // An empty refusal means the signal is let in; a missing senderUid means the lookup gave no
    // uid.
    struct Row {
        const char *errorName;
        std::optional<uint> senderUid;
        QString refusal;
    };
    const Row rows[] = {
        {"", 1000u, QString()},
        {"", 0u, QStringLiteral("from another user (uid 0)")},
        // A one-shot sender has left before it could be looked up: the bus admitted it.
        {"org.freedesktop.DBus.Error.NameHasNoOwner", std::nullopt, QString()},
        {"org.freedesktop.DBus.Error.AccessDenied", std::nullopt,
         QStringLiteral("its sender could not be checked (org.freedesktop.DBus.Error.AccessDenied)")},
        {"", std::nullopt, QStringLiteral("its sender could not be checked (no session bus)")},
    };
    // The last argument, 1000, is the listener's own uid, so the first row is the same user, while
    // uid 0 shows that root gets no exception.
    for (const Row &row : rows)
        EXPECT_EQ(ThemeGalleryChangeListener::refusal(QString::fromLatin1(row.errorName), row.senderUid, 1000), row.refusal)
            << row.errorName;
}

// A listener on the session bus that keeps the theme ids it heard.
class ThemeGalleryChangeOnTheBus : public ::testing::Test {
protected:
    // Declared before the listener, whose callback appends here, so it is destroyed after it.
    std::vector<std::optional<QString>> received;
    ThemeGalleryChangeListener listener{QStringLiteral("com.mossgrin.Talvenor"),
                                        [this](const std::optional<QString> &id) { received.push_back(id); }};
};

TEST_F(ThemeGalleryChangeOnTheBus, ASignalFromASenderThatHasLeftReachesTheHandler)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    // The bus keeps no signals for later subscribers, so the listener must be subscribed before
    // anything is sent.
    ASSERT_TRUE(listener.isListening());
    // dbus-send sends and exits; its connection is gone by the time the signal is handled.
    ASSERT_EQ(QProcess::execute(QStringLiteral("dbus-send"),
                                {QStringLiteral("--session"), QStringLiteral("--type=signal"),
                                 QStringLiteral("/com/mossgrin/Talvenor"),
                                 QStringLiteral("com.mossgrin.Talvenor.themeGalleryDidChange"),
                                 QStringLiteral("dict:string:string:themeID,aurora")}),
              0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !received.empty(); }, 5000)) << "the signal never reached the handler";
    EXPECT_EQ(received.at(0), std::optional<QString>(QStringLiteral("aurora")));
}

TEST_F(ThemeGalleryChangeOnTheBus, ASignalOnTheSessionBusReachesTheHandler)
{
    if (!talvenor::testing::insideHeadlessDesktop())
        GTEST_SKIP() << "needs scripts/with-desktop";
    ASSERT_TRUE(listener.isListening());

    auto send = [](const QVariantMap &userInfo) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/com/mossgrin/Talvenor"),
                                                         QStringLiteral("com.mossgrin.Talvenor"),
                                                         QStringLiteral("themeGalleryDidChange"));
        // A QVariantMap travels as a{sv}, while dbus-send above sends a{ss}; between them the two
        // tests cover both forms.
        signal << userInfo;
        return QDBusConnection::sessionBus().send(signal);
    };
    ASSERT_TRUE(send({{"themeID", QStringLiteral("aurora")}}));
    ASSERT_TRUE(send({}));
    // Signals from one connection arrive in the order sent, so the indexes below are reliable.
    ASSERT_TRUE(QTest::qWaitFor([this] { return received.size() == 2; }, 5000));
    EXPECT_EQ(received.at(0), std::optional<QString>(QStringLiteral("aurora")));
    EXPECT_EQ(received.at(1), std::nullopt);
}

} // namespace
