// The delivery flows against a real X11 desktop and accessibility bus: live pieces replaced by
// the final text in a Qt field and a GTK field, a user click between live pieces of a field
// that takes keys in late, return-and-write and copy-and-return after another window took the
// focus, removal of inserted text, and a terminal without an accessibility tree.

#include "insertion/TextDeliveryFlow.h"
#include "insertion/TextDeliveryService.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopHotkeyListener.h"
#include "support/InsertionDesktopFixture.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace talvenor;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 10000;
using TargetPtr = TextInsertionService::TargetPtr;

class DeliveryDesktop : public talvenor::testing::InsertionDesktopFixture {
protected:
    void SetUp() override
    {
        InsertionDesktopFixture::SetUp();
        if (m_service)
            m_delivery = std::make_unique<TextDeliveryService>(*m_service);
    }

    void TearDown() override
    {
        for (QProcess *program : {&m_app, &m_other}) {
            if (program->state() != QProcess::NotRunning) {
                program->kill();
                program->waitForFinished();
            }
        }
    }

    void startQtApp(const QStringList &arguments)
    {
        startProgram(m_app, talvenor::testing::helperProgram("qt_text_app"), arguments);
    }

    TargetPtr captureLiveWhenReady()
    {
        TargetPtr target = captureWhenReady();
        if (target)
            target->liveInteractionGeneration = m_interactions.value();
        return target;
    }

    bool fieldReads(const TargetPtr &target, const QString &expected, int waitMs = kWaitMs)
    {
        return QTest::qWaitFor([&] { return target->element->value().value == expected; }, waitMs);
    }

    QString fieldText(const TargetPtr &target) const
    {
        return target->element->value().value.value_or(QStringLiteral("<unreadable>"));
    }

    InsertionResult insert(const QString &text, const TargetPtr &target, bool isReplacing, bool isLive,
                           TextInsertionIntent intent = TextInsertionIntent::automatic)
    {
        return await(m_delivery->insert(text, target, isReplacing, isLive, intent));
    }

    std::unique_ptr<TextDeliveryService> m_delivery;
    talvenor::testing::DesktopHotkeyListener m_listener{m_record, m_interactions};
    QProcess m_app;
    QProcess m_other;
};

TEST_F(DeliveryDesktop, ThreeLivePiecesAreReplacedByTheFinalTextInQtAndGtkFields)
{
    struct Field {
        QString program;
        QStringList arguments;
    };
    const std::vector<Field> fields{{talvenor::testing::helperProgram("qt_text_app"), {"", "60"}},
                                    {"zenity", {"--entry", "--text", "name"}}};
    const QStringList pieces{"Dictated ", QString::fromUtf8("live 文字 "), "text"};
    const QString finalText = QString::fromUtf8("Dictated final 文字, corrected.");
    for (const Field &field : fields) {
        SCOPED_TRACE(field.program.toStdString());
        m_lines.clear();
        startProgram(m_app, field.program, field.arguments);
        const TargetPtr target = captureLiveWhenReady();
        ASSERT_TRUE(target && target->element);
        for (const QString &piece : pieces)
            EXPECT_EQ(insertionResultName(insert(piece, target, false, true)), "verified") << log().toStdString();
        EXPECT_EQ(target->insertedRange, (TextRange{0, pieces.join(QString()).size()}));
        EXPECT_EQ(insertionResultName(insert(finalText, target, true, false)), "verified") << log().toStdString();
        EXPECT_TRUE(fieldReads(target, finalText)) << fieldText(target).toStdString();
        TearDown();
    }
}

// A final text of a few sentences lands whole and reads back verified, in one write, in a Qt
// field, in a Qt field of a program that takes typed keys in late, and in a GTK entry; another
// such text then replaces it whole.
TEST_F(DeliveryDesktop, AFinalTextOfAFewSentencesLandsInOneWriteInQtAndGtkFields)
{
    struct Field {
        QString program;
        QStringList arguments;
    };
    const std::vector<Field> fields{{talvenor::testing::helperProgram("qt_text_app"), {"", "60"}},
                                    {talvenor::testing::helperProgram("qt_text_app"), {"", "60", "--lag", "400"}},
                                    {"zenity", {"--entry", "--text", "name"}}};
    QString text;
    while (text.size() <= TextDeliveryFlow::kLongFinalTextUnits)
        text += QString::fromUtf8("A sentence of the take, with 文字 in it. ");
    for (const Field &field : fields) {
        SCOPED_TRACE((field.program + QLatin1Char(' ') + field.arguments.join(QLatin1Char(' '))).toStdString());
        m_lines.clear();
        startProgram(m_app, field.program, field.arguments);
        const TargetPtr target = captureWhenReady();
        ASSERT_TRUE(target && target->element);
        EXPECT_EQ(insertionResultName(insert(text, target, false, false)), "verified") << log().toStdString();
        EXPECT_TRUE(fieldReads(target, text)) << fieldText(target).toStdString();
        EXPECT_EQ(log().count(QStringLiteral("events=sent")) + log().count(QStringLiteral("ax_result=accepted")), 1)
            << log().toStdString();
        // Replaced as a whole by another such text, as a rewritten final text replaces its take.
        const QString rewritten = text.toUpper();
        EXPECT_EQ(insertionResultName(insert(rewritten, target, true, false)), "verified") << log().toStdString();
        EXPECT_TRUE(fieldReads(target, rewritten)) << fieldText(target).toStdString();
        TearDown();
    }
}

// A busy Qt program that takes typed keys in late: the whole text lands, and the read-back waits
// for it instead of giving up while the field still reads as before.
TEST_F(DeliveryDesktop, AShortTextTypedIntoAFieldThatTakesKeysInLateReadsBackVerified)
{
    startQtApp({"", "60", "--lag", "400"});
    const TargetPtr target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    EXPECT_EQ(insertionResultName(insert(QStringLiteral("Hello."), target, false, false)), "verified") << log().toStdString();
    EXPECT_TRUE(fieldReads(target, QStringLiteral("Hello.")));
}

TEST_F(DeliveryDesktop, AUserClickBetweenLivePiecesEndsUncertainAndTheFinalTextIsNotWrittenOverTheUsersEdit)
{
    ASSERT_TRUE(m_listener.start());
    // The field takes typed keys in well after the read-back stops waiting for it to begin (with
    // room for a busy machine's late timers), so the live pieces are only predicted.
    const std::chrono::milliseconds lag = TextReadBack::kTypedStartAllowance + 2500ms;
    startQtApp({"", "60", "--lag", QString::number(lag.count())});
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_interactions.value() >= 1; }, kWaitMs));
    const TargetPtr target = captureLiveWhenReady();
    ASSERT_TRUE(target && target->element);

    EXPECT_EQ(insertionResultName(insert("one ", target, false, true)), "provisional") << log().toStdString();
    EXPECT_EQ(insertionResultName(insert("two ", target, false, true)), "provisional") << log().toStdString();
    ASSERT_TRUE(target->continuityLease);

    const std::int64_t beforeClick = m_interactions.value();
    const std::optional<QRectF> frame = target->element->frame().value;
    ASSERT_TRUE(frame);
    ASSERT_TRUE(talvenor::testing::clickOnScreen(frame->center().toPoint()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_interactions.value() > beforeClick; }, kWaitMs))
        << "the click was not seen as user activity";
    EXPECT_EQ(insertionResultName(insert("three", target, false, true)), "uncertain") << log().toStdString();
    EXPECT_TRUE(m_lines.filter("lease=invalidated reason=activity_or_target generation=").size() == 1) << log().toStdString();

    // The user types into the field; then the final text arrives.
    talvenor::testing::runCommand("xdotool", {"type", "--delay", "20", "USER"});
    EXPECT_EQ(insertionResultName(insert("one two three, final.", target, true, false)), "notInserted") << log().toStdString();
    // The field takes keys in the order they came: once a key typed after the final text's
    // delivery has landed, whatever that delivery sent has landed too.
    talvenor::testing::runCommand("xdotool", {"type", "--delay", "20", "."});
    EXPECT_TRUE(QTest::qWaitFor([&] { return fieldText(target).endsWith("USER."); }, kWaitMs))
        << fieldText(target).toStdString();
    EXPECT_FALSE(fieldText(target).contains("final")) << fieldText(target).toStdString();
    EXPECT_FALSE(fieldText(target).contains("three")) << fieldText(target).toStdString();
}

TEST_F(DeliveryDesktop, ReturnAndWriteAfterAnotherWindowTookTheFocusLandsInTheOriginalField)
{
    startQtApp({"the draft", "60"});
    const TargetPtr target = captureWhenReady();
    ASSERT_TRUE(target && target->element);
    startProgram(m_other, "zenity", {"--entry", "--text", "elsewhere"});

    EXPECT_EQ(insertionResultName(await(m_delivery->returnAndWrite("the reply", target, "the draft"))), "verified")
        << log().toStdString();
    EXPECT_TRUE(fieldReads(target, "the reply")) << fieldText(target).toStdString();
    EXPECT_EQ(m_workspace->frontmostApplication()->processId, m_app.processId());
    EXPECT_TRUE(m_lines.filter("return=verified").size() == 1) << log().toStdString();
}

TEST_F(DeliveryDesktop, CopyAndReturnBringsTheFieldBackWithTheInsertedTextSelected)
{
    startQtApp({"hello ", "60"});
    const TargetPtr target = captureLiveWhenReady();
    ASSERT_TRUE(target && target->element);
    ASSERT_EQ(insertionResultName(insert("world", target, false, true)), "verified") << log().toStdString();
    startProgram(m_other, "zenity", {"--entry", "--text", "elsewhere"});

    EXPECT_EQ(int(await(m_delivery->copyAndReturn("WORLD", target, true))), int(CopyAndReturnOutcome::selectionRestored))
        << log().toStdString();
    EXPECT_EQ(m_workspace->frontmostApplication()->processId, m_app.processId());
    EXPECT_EQ(target->element->selectedTextRange().value, (TextRange{6, 5}));
    const auto items = m_clipboard->items();
    EXPECT_TRUE(std::any_of(items.begin(), items.end(), [](const ClipboardItem &item) {
        return item.first == "text/plain" && item.second == "WORLD";
    }));
    EXPECT_EQ(fieldText(target), "hello world") << "nothing was typed or pasted";
}

TEST_F(DeliveryDesktop, RemovalDeletesExactlyTheInsertedText)
{
    startQtApp({QString::fromUtf8("hello 😀 world"), "60"});
    const TargetPtr target = captureLiveWhenReady();
    ASSERT_TRUE(target && target->element);
    ASSERT_EQ(insertionResultName(insert(QString::fromUtf8(" 再见 again"), target, false, true)), "verified") << log().toStdString();
    EXPECT_EQ(insertionResultName(await(m_delivery->removeInsertedText(target))), "verified") << log().toStdString();
    EXPECT_TRUE(fieldReads(target, QString::fromUtf8("hello 😀 world"))) << fieldText(target).toStdString();
}

// A long answer must not hold the keyboard: 10 000 characters into mousepad's editor (a GTK
// program that takes typed keys in slowly) land whole and read back verified within 5 s, written
// after the recording and as the default display writes a take's final text (a live write).
TEST_F(DeliveryDesktop, TenThousandCharactersIntoMousepadEndVerifiedWithinFiveSeconds)
{
    const QString sentence = QString::fromUtf8("Le café ouvre à huit heures; 会议在十点开始. ");
    QString answer;
    for (int line = 1; answer.size() < 10000; ++line)
        answer += QStringLiteral("%1. ").arg(line) + sentence + sentence + QLatin1Char('\n');
    answer.truncate(10000);
    for (const bool isLive : {false, true}) {
        SCOPED_TRACE(isLive ? "live" : "after the recording");
        startProgram(m_app, "mousepad", {});
        const TargetPtr target = isLive ? captureLiveWhenReady() : captureWhenReady();
        ASSERT_TRUE(target && target->element);
        const QString before = fieldText(target);

        QElapsedTimer clock;
        clock.start();
        const InsertionResult result = insert(answer, target, false, isLive);
        const qint64 elapsedMs = clock.elapsed();
        EXPECT_EQ(insertionResultName(result), "verified") << log().right(2000).toStdString();
        EXPECT_LT(elapsedMs, 5000);
        EXPECT_EQ(fieldText(target), before + answer);
        m_app.kill();
        m_app.waitForFinished();
    }
}

TEST_F(DeliveryDesktop, ATerminalWithoutAnAccessibilityTreeEndsNotInsertedAndTheClipboardIsUntouched)
{
    startProgram(m_other, "xterm", {});
    const quint64 clipboardChanges = m_clipboard->changeCount();
    const TargetPtr target = m_service->captureTarget();
    ASSERT_TRUE(target);
    EXPECT_EQ(insertionResultName(insert("echo typed", target, false, false)), "notInserted")
        << "the write waited for the capture, which found nothing";
    EXPECT_TRUE(target->isCancelled()) << "the target stands for none";
    EXPECT_EQ(m_lines.filter("capture=no_target reason=XTerm has no accessibility tree").size(), 1)
        << log().toStdString();
    // Processing hands such a take on without a target.
    EXPECT_EQ(int(await(m_delivery->copyAndReturn("echo typed", nullptr, false))),
              int(CopyAndReturnOutcome::applicationUnavailable));
    EXPECT_EQ(m_clipboard->changeCount(), clipboardChanges);
}

} // namespace
