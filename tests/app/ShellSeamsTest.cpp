/*
 * Drives the quit confirmation box and the single-instance channel through their public calls,
 * with a real Qt event loop. ask() blocks in a modal box, so each quit test first arms a timer
 * that will press the buttons or keys. Where a channel should answer, send() runs on a second
 * thread while the test's own thread keeps its event loop going for the channel. Each channel test
 * works in its own temporary directory, so no other instance can answer.
 */
#include "app/MessageBoxQuitConfirmationDialog.h"
#include "platform/InstanceChannel.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace talvenor;

namespace {

// Acts on the quit box once it is on screen.
void whenQuitBoxShows(std::function<void(QMessageBox &)> action)
{
    // On the heap, since this helper returns before the box opens. The timer goes through
    // deleteLater because it is still inside its own timeout signal when it is done.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, action] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before the action runs, so that a tick handled while the action processes events
        // cannot run it twice.
        poll->stop();
        poll->deleteLater();
        action(*box);
    });
    poll->start(10);
}

TEST(QuitBox, OffersQuitAndCancelWithASuppressionBox)
{
    MessageBoxQuitConfirmationDialog dialog;
    QStringList buttonTexts;
    QString checkBoxText;
    whenQuitBoxShows([&](QMessageBox &box) {
        for (QAbstractButton *button : box.buttons())
            buttonTexts.append(button->text());
        checkBoxText = box.checkBox() ? box.checkBox()->text() : QString();
        EXPECT_EQ(box.escapeButton()->text(), "quit.cancel");
        box.checkBox()->setChecked(true);
        for (QAbstractButton *button : box.buttons()) {
            if (button->text() == "quit.yes") {
                button->click();
                break;
            }
        }
    });
    const QuitConfirmationDialog::Answer answer = dialog.ask();
    EXPECT_TRUE(answer.isConfirmed);
    EXPECT_TRUE(answer.isSuppressionShown);
    EXPECT_TRUE(answer.isSuppressionChecked);
    // Sorted so that the check does not depend on the order in which the buttons are laid out.
    buttonTexts.sort();
    // Without string tables the keys themselves are shown.
    EXPECT_EQ(buttonTexts, (QStringList{"quit.cancel", "quit.yes"}));
    EXPECT_EQ(checkBoxText, "quit.dont_ask_again");
}

TEST(QuitBox, EscapeCancels)
{
    MessageBoxQuitConfirmationDialog dialog;
    whenQuitBoxShows([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); });
    EXPECT_FALSE(dialog.ask().isConfirmed);
}

TEST(InstanceChannel, DeliversASecondLaunchsRequest)
{
    QTemporaryDir dir;
    InstanceChannel channel(dir.path(), "com.mossgrin.Talvenor");
    ASSERT_TRUE(channel.listen());
    QList<QStringList> received;
    QObject::connect(&channel, &InstanceChannel::requestReceived, [&](const QStringList &r) { received.append(r); });

    // -1 means send() has not returned yet; 1 and 0 are its success and failure.
    std::atomic<int> sent{-1};
    std::thread client([&] {
        sent = InstanceChannel::send(dir.path(), "com.mossgrin.Talvenor", {"activate", "/tmp/Ink.tlvtheme", "/tmp/a\nb"}) ? 1 : 0;
    });
    // The wait runs the event loop while the client sends. It is an EXPECT so that a timeout still
    // reaches join(): a std::thread destroyed while joinable ends the process.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent != -1; }, 5000));
    client.join();
    EXPECT_EQ(sent, 1);
    // Line breaks cannot split a request line into two.
    EXPECT_EQ(received, (QList<QStringList>{{"activate", "/tmp/Ink.tlvtheme", "/tmp/ab"}}));
}

TEST(InstanceChannel, AHandOverWaitsForAnInstanceThatIsStillStarting)
{
    QTemporaryDir dir;
    std::atomic<int> sent{-1};
    std::thread client([&] {
        sent = InstanceChannel::send(dir.path(), "com.mossgrin.Talvenor", {"activate"}, std::chrono::seconds(10)) ? 1 : 0;
    });
    // The first instance holds its lock but listens only once its start-up is through.
    QTest::qWait(400);
    InstanceChannel channel(dir.path(), "com.mossgrin.Talvenor");
    QList<QStringList> received;
    QObject::connect(&channel, &InstanceChannel::requestReceived, [&](const QStringList &r) { received.append(r); });
    // Still -1 after 400 ms without a listener: send() is waiting, where an early failure would
    // have stored 0.
    EXPECT_EQ(sent, -1);
    ASSERT_TRUE(channel.listen());
    EXPECT_TRUE(QTest::qWaitFor([&] { return sent != -1; }, 10000));
    client.join();
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(received, (QList<QStringList>{{"activate"}}));
}

TEST(InstanceChannel, NobodyListeningIsAFailedSendOnceTheTimeIsUp)
{
    QTemporaryDir dir;
    EXPECT_FALSE(InstanceChannel::send(dir.path(), "com.mossgrin.Talvenor", {"activate"}, std::chrono::milliseconds(300)));
}

} // namespace
