/*
 * Checks what the history popover displays and how its buttons report back, from the small text
 * helpers up to the whole content widget. Durations and subtitles are tested as plain strings,
 * then rows for the text they choose and how they shorten it, then the content for passing the
 * right recording to the right action. Tests that compare translated words hold a ScopedLanguage
 * while they run, so the expected text does not depend on the machine's settings.
 */
#include "screens/history/HistoryPopoverContent.h"
#include "screens/history/HistoryPopoverRow.h"
#include "screens/history/HistoryPopoverSubtitle.h"

#include "providers/LocalizationFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace talvenor {
namespace {

using testing::ScopedLanguage;

// The time is given as local time, so the subtitle shows the same hour and minute in whatever time
// zone the test runs. An absent source application and an empty one are distinct inputs, and the
// optional lets tests pass either.
Recording recordingAt(QTime time, double durationSeconds, std::optional<QString> sourceApp)
{
    Recording recording;
    recording.id = QUuid::createUuid();
    recording.createdAt = QDateTime(QDate(2026, 3, 14), time, Qt::LocalTime);
    recording.durationSeconds = durationSeconds;
    recording.sourceApp = std::move(sourceApp);
    recording.originalText = QStringLiteral("hello");
    return recording;
}

// An empty expected string means that the duration is left out altogether.
struct DurationCase {
    const char *name;
    double seconds;
    QString expected;
};

// The language is held for the whole test, because the expected units are the English ones.
class HistoryPopoverDuration : public ::testing::TestWithParam<DurationCase> {
protected:
    ScopedLanguage m_language{AppLanguage::en};
};

TEST_P(HistoryPopoverDuration, TruncatesToWholeSeconds)
{
    EXPECT_EQ(historyPopoverDurationText(GetParam().seconds), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryPopoverDuration,
    ::testing::Values(DurationCase{"UnderOneSecond", 0.4, QString()},
                      DurationCase{"Zero", 0, QString()},
                      DurationCase{"OneSecond", 1.0, QStringLiteral("1 s")},
                      DurationCase{"JustUnderAMinute", 59.6, QStringLiteral("59 s")},
                      DurationCase{"OneMinute", 60.0, QStringLiteral("1 min 0 s")},
                      DurationCase{"MinutesAndSeconds", 125.9, QStringLiteral("2 min 5 s")},
                      DurationCase{"Negative", -5, QString()},
                      DurationCase{"NotANumber", std::nan(""), QString()},
                      DurationCase{"Infinite", std::numeric_limits<double>::infinity(), QString()},
                      DurationCase{"BeyondSixtyFourBits", 1e30, QString()},
                      DurationCase{"FarBelowSixtyFourBits", -1e30, QString()}),
    [](const ::testing::TestParamInfo<DurationCase> &info) { return std::string(info.param.name); });

TEST(HistoryPopoverSubtitle, JoinsThePresentPartsWithAMiddleDot)
{
    ScopedLanguage language(AppLanguage::en);
    EXPECT_EQ(historyPopoverSubtitle(recordingAt(QTime(9, 7), 125, QStringLiteral("com.example.Editor"))),
              QStringLiteral("2 min 5 s \u00B7 com.example.Editor \u00B7 09:07"));
    // Without a source application (absent or empty): duration and time only.
    EXPECT_EQ(historyPopoverSubtitle(recordingAt(QTime(21, 30), 12, std::nullopt)),
              QStringLiteral("12 s \u00B7 21:30"));
    EXPECT_EQ(historyPopoverSubtitle(recordingAt(QTime(21, 30), 12, QString())), QStringLiteral("12 s \u00B7 21:30"));
    // A sub-second recording without a time shows the application alone.
    Recording bare = recordingAt(QTime(8, 0), 0.4, QStringLiteral("Notes"));
    // An invalid date drops the time, and 0.4 seconds already drops the duration, so no separator
    // may remain around the single part.
    bare.createdAt = QDateTime();
    EXPECT_EQ(historyPopoverSubtitle(bare), QStringLiteral("Notes"));
    // With the last part gone the result is empty, not a lone dot.
    bare.sourceApp.reset();
    EXPECT_EQ(historyPopoverSubtitle(bare), QString());
}

// The units change with the language, while the separator and the 24-hour time stay as they are.
TEST(HistoryPopoverSubtitle, FollowsTheInterfaceLanguage)
{
    ScopedLanguage language(AppLanguage::zhHans);
    EXPECT_EQ(historyPopoverSubtitle(recordingAt(QTime(9, 7), 60, std::nullopt)),
              QStringLiteral("1 分 0 秒 \u00B7 09:07"));
}

TEST(HistoryPopoverRow, ShowsTheDisplayTextWithItsPrecedence)
{
    // An absent text and an empty one differ here: QString() fills the optional and is chosen,
    // while std::nullopt passes the choice on to the next text. Testing for emptiness instead
    // would bring back text that the user had deleted.
    struct Case {
        const char *name;
        std::optional<QString> edited, enhanced, original;
        QString expected;
    };
    const Case cases[] = {
        {"edit wins", QStringLiteral("edited"), QStringLiteral("enhanced"), QStringLiteral("original"),
         QStringLiteral("edited")},
        {"an empty edit still wins", QString(), QStringLiteral("enhanced"), QStringLiteral("original"), QString()},
        {"then the rewrite", std::nullopt, QStringLiteral("enhanced"), QStringLiteral("original"),
         QStringLiteral("enhanced")},
        {"then the transcript", std::nullopt, std::nullopt, QStringLiteral("original"), QStringLiteral("original")},
        {"else nothing", std::nullopt, std::nullopt, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        Recording recording;
        recording.userEditedText = c.edited;
        recording.enhancedText = c.enhanced;
        recording.originalText = c.original;
        HistoryPopoverRow row(recording, {}, {});
        EXPECT_EQ(row.shownText(), c.expected) << c.name;
    }
}

TEST(HistoryPopoverRow, LongTextKeepsTwoLinesAndElidesTheSecond)
{
    Recording recording;
    // 200 words make 999 characters, far more than two lines can hold at a width of 320.
    recording.originalText = QStringLiteral("word ").repeated(200).trimmed();
    HistoryPopoverRow row(recording, {}, {});
    // The text is fitted to the row's size, so the size is set before reading it. 68 is the height
    // that one more row adds to the popover.
    row.resize(320, 68);
    const QString shown = row.shownText();
    // One line break means exactly two lines.
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();

    // Markup in dictated text is shown as typed.
    recording.originalText = QStringLiteral("<b>bold</b>");
    // The first row was built from the earlier text, so the changed recording needs a row of its
    // own.
    HistoryPopoverRow markup(recording, {}, {});
    EXPECT_EQ(markup.shownText(), QStringLiteral("<b>bold</b>"));
    // A QLabel left to detect the format would render the tags as bold text. Plain text rules that
    // out.
    EXPECT_EQ(markup.findChild<QLabel *>(QStringLiteral("text"))->textFormat(), Qt::PlainText);
}

// Each recording differs in time, duration, application and text, so a mixed-up row shows in the
// comparison. The index is used as the minute, so counts above 60 would produce invalid times.
QList<Recording> sampleRecordings(int count)
{
    QList<Recording> recordings;
    for (int i = 0; i < count; ++i) {
        Recording recording = recordingAt(QTime(10, i), 3 + i, QStringLiteral("App %1").arg(i));
        recording.originalText = QStringLiteral("text %1").arg(i);
        recordings << recording;
    }
    return recordings;
}

TEST(HistoryPopoverContent, ButtonsReachTheActionsWithTheirRowsRecording)
{
    ScopedLanguage language(AppLanguage::en);
    const QList<Recording> recordings = sampleRecordings(3);
    QList<QUuid> copied;
    QList<QUuid> edited;
    int viewAllCount = 0;
    HistoryPopoverContent content(
        recordings, [&](const Recording &r) { copied << r.id; }, [&](const Recording &r) { edited << r.id; },
        [&] { ++viewAllCount; });
    // The popover's height for three rows: 125 + 2 * 68 = 261. Sizing and showing the widget lays
    // the buttons out, so the simulated clicks have real areas to hit.
    content.resize(320, 261);
    content.show();

    ASSERT_EQ(content.rows().size(), 3);
    EXPECT_FALSE(content.isShowingEmptyState());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(content.rows()[i]->shownText(), recordings[i].originalText);
        EXPECT_EQ(content.rows()[i]->subtitle(), historyPopoverSubtitle(recordings[i]));
    }
    // Real clicks, not click(): the buttons must take the mouse.
    QTest::mouseClick(content.rows()[1]->copyButton(), Qt::LeftButton);
    // A different row from the copy click, so an action wired to the wrong button or the wrong
    // recording cannot pass unnoticed.
    QTest::mouseClick(content.rows()[2]->editButton(), Qt::LeftButton);
    ASSERT_TRUE(content.viewAllButton());
    QTest::mouseClick(content.viewAllButton(), Qt::LeftButton);

    // Comparing whole lists also catches a click that is reported twice or reaches both actions.
    EXPECT_EQ(copied, QList<QUuid>{recordings[1].id});
    EXPECT_EQ(edited, QList<QUuid>{recordings[2].id});
    EXPECT_EQ(viewAllCount, 1);
    EXPECT_EQ(content.viewAllButton()->findChild<QLabel *>(QStringLiteral("view-all-text"))->text(),
              QStringLiteral("View all"));
}

TEST(HistoryPopoverContent, EmptyHistoryShowsTheEmptyStateWithoutViewAll)
{
    ScopedLanguage language(AppLanguage::en);
    // A view-all action is passed, yet no button may appear for it: the empty state depends on the
    // recordings alone.
    HistoryPopoverContent content({}, {}, {}, [] {});
    EXPECT_TRUE(content.isShowingEmptyState());
    EXPECT_TRUE(content.rows().isEmpty());
    EXPECT_EQ(content.viewAllButton(), nullptr);
    EXPECT_TRUE(content.findChildren<QPushButton *>().isEmpty());
    const auto *text = content.findChild<QLabel *>(QStringLiteral("empty-text"));
    // Stops the test here if the label is missing, before the pointer is used.
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), QStringLiteral("No recordings yet"));
}

} // namespace
} // namespace talvenor
