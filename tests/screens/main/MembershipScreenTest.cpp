// The membership tab against the fake managed backend on 127.0.0.1: the status and minutes it
// shows, when it refreshes, the warning of a failed refresh, the legal documents, and the plan
// card's pieces with their colours in light and dark looks.
#include "LocalizationFixture.h"
#include "ManagedStoreHarness.h"

#include "platform/Bundle.h"
#include "screens/main/MembershipLegalDocumentSheet.h"
#include "screens/main/MembershipPlanCard.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MembershipScreen.h"
#include "ui/ColourContrast.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace talvenor;
using namespace talvenor::testing;
using Fault = FakeManagedBackend::Answer::Fault;
using LegalError = MembershipLegalDocumentLoadingError;
using Block = MembershipLegalDocumentContent::Block;

namespace {

QByteArray membershipBody(double remainingSeconds, const char *status = "active")
{
    return ManagedStoreHarness::entitlementBody(remainingSeconds, status);
}

// Sets just the two fields these tests vary; the others keep their default values.
std::optional<ManagedEntitlement> withRemaining(double seconds, const char *status = "active")
{
    ManagedEntitlement entitlement;
    entitlement.remainingSeconds = seconds;
    entitlement.serviceStatus = QString::fromLatin1(status);
    return entitlement;
}

TEST(MembershipStatusTest, WholeMinutesClampedBeforeTheyBecomeANumber)
{
    // Integer division gives 153722867280912930, the most whole minutes that fit when the seconds
    // are held in a qint64.
    constexpr qint64 kLargest = std::numeric_limits<qint64>::max() / 60;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        qint64 minutes;
    };
    // Part minutes are dropped, so 119.9 seconds give 1. Negative values and NaN give 0, while
    // 1e300 and infinity stop at the largest value. 9.2e18 lies just below the qint64 maximum of
    // about 9.22e18, so it must be divided as it is and not clamped. Converting a double that is
    // out of range to an integer is undefined in C++, which is why the limit has to be applied
    // before the conversion.
    const Case cases[] = {{59.9, 0},        {60, 1},       {119.9, 1},          {-5, 0},
                          {-kInfinity, 0},  {kInfinity, kLargest},             {1e300, kLargest},
                          {std::nan(""), 0}, {9.2e18, qint64(9.2e18 / 60)}};
    for (const Case &c : cases)
        EXPECT_EQ(membershipMinutesRemaining(withRemaining(c.seconds)), c.minutes) << c.seconds;
    EXPECT_EQ(membershipMinutesRemaining(std::nullopt), 0);
}

TEST(MembershipStatusTest, OnlyTheTwoExactStatusesHaveTheirOwnPresentation)
{
    // This is also the fallback, expected below for an empty status, a status in other letter case
    // and no entitlement at all.
    const MembershipStatusPresentation active{QStringLiteral("membership.status.active_title"),
                                              QStringLiteral("managed.status.available"), QStringLiteral("checkmark")};
    // One second remains in each of these cases, so the result must come from the status and not
    // from the time left.
    EXPECT_EQ(MembershipStatusPresentation::of(withRemaining(1, "quota_exhausted")).titleKey,
              QStringLiteral("membership.status.exhausted_title"));
    EXPECT_EQ(MembershipStatusPresentation::of(withRemaining(1, "capacity_paused")).symbolName,
              QStringLiteral("pause.circle.fill"));
    // Matching is case-sensitive: QUOTA_EXHAUSTED is not quota_exhausted, so it gets the active
    // presentation.
    for (const char *status : {"", "active", "QUOTA_EXHAUSTED", "Capacity_Paused"})
        EXPECT_EQ(MembershipStatusPresentation::of(withRemaining(1, status)), active) << status;
    EXPECT_EQ(MembershipStatusPresentation::of(std::nullopt), active);
}

TEST(MembershipLegalParseTest, AcceptsTheStrictSubsetOnly)
{
    const QString name = QStringLiteral("PrivacyPolicy");
    using Result = MembershipLegalDocumentContent::ParseResult;
    // The name plays no part in a successful result; it comes back inside the errors checked
    // further down.
    const auto parsed = [&](const QString &text) { return MembershipLegalDocumentContent::parse(text, name); };
    const MembershipLegalDocumentContent expected{
        QStringLiteral("Title"),
        {{Block::Kind::paragraph, QStringLiteral("one two")},
         {Block::Kind::sectionHeading, QStringLiteral("Part")},
         {Block::Kind::paragraph, QStringLiteral("three")}}};
    // Spaces around the title are trimmed, neighbouring lines join with one space into a
    // paragraph, and a section heading ends the paragraph before it.
    EXPECT_EQ(parsed(QStringLiteral("  #  Title  \none\ntwo\n## Part\nthree\n")), Result(expected));
    // CRLF and a lone CR end a line just as LF does, and the last line needs no line end.
    EXPECT_EQ(parsed(QStringLiteral("# Title\r\none\r\ntwo\r\n## Part\rthree")), Result(expected));
    // A run of blank lines counts as one paragraph break and must not leave empty blocks behind.
    EXPECT_EQ(parsed(QStringLiteral("# Title\none\n\n\n\ntwo")),
              Result(MembershipLegalDocumentContent{QStringLiteral("Title"),
                                                    {{Block::Kind::paragraph, QStringLiteral("one")},
                                                     {Block::Kind::paragraph, QStringLiteral("two")}}}));

    // Text made only of white space is reported as empty, which is a different error from text
    // whose structure is wrong.
    const LegalError empty{LegalError::Kind::emptyDocument, name};
    const LegalError invalid{LegalError::Kind::invalidMarkdown, name};
    for (const char *text : {"", " \t\n\r\n  "})
        EXPECT_EQ(parsed(QString::fromLatin1(text)), MembershipLegalDocumentContent::ParseResult(empty)) << text;
    // These break the structure in different ways: a second title, text or a section before the
    // title, heading marks with no words, a mark with no space after it, and a title with no
    // paragraph under it, with or without a section heading.
    for (const char *text : {"# A\ntext\n# B", "text\n# A\nmore", "## S\n# A\ntext", "# A\n#\ntext", "# A\n##\ntext",
                             "# A\n###\ntext", "# A\n#text\nmore", "# A\n##   \ntext", "# A\n## S", "# A", "#   \ntext"})
        EXPECT_EQ(parsed(QString::fromLatin1(text)), MembershipLegalDocumentContent::ParseResult(invalid)) << text;
}

TEST(MembershipLegalParseTest, ShippedDocumentsParseInBothLanguages)
{
    // Reads the resources from the source tree, so an edit to a document is checked without
    // installing anything.
    const Bundle resources({QDir(sourceDir()).filePath(QStringLiteral("resources"))});
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans})
        for (const MembershipLegalDocument document : membershipLegalDocument::allCases())
            EXPECT_TRUE(std::holds_alternative<MembershipLegalDocumentContent>(
                MembershipLegalDocumentContent::load(document, resources, language)))
                << membershipLegalDocument::rawValue(document).toStdString();
    // This build has no service of its own: neither document may describe one that serves the
    // user or counts their minutes; both send the reader to where their own providers are set up.
    struct Wording {
        AppLanguage language;
        QStringList forbidden;
        QString setUpPlace;
    };
    for (const Wording &wording :
         {Wording{AppLanguage::en, {"the included service", "included speech service", "allowance is", "allowance can"},
                  "External API"},
          Wording{AppLanguage::zhHans, {"内置语音服务", "额度用完", "剩余额度"}, "外部 API"}}) {
        for (const MembershipLegalDocument document : membershipLegalDocument::allCases()) {
            const auto loaded = MembershipLegalDocumentContent::load(document, resources, wording.language);
            const auto *content = std::get_if<MembershipLegalDocumentContent>(&loaded);
            // A fatal check, because the loop below dereferences the pointer.
            ASSERT_NE(content, nullptr);
            QString text;
            // Only the blocks are gathered, so the title is not searched. The line break after
            // each block keeps a phrase from matching across the end of one block and the start of
            // the next.
            for (const MembershipLegalDocumentContent::Block &block : content->blocks)
                text += block.text + QLatin1Char('\n');
            for (const QString &phrase : wording.forbidden)
                EXPECT_FALSE(text.contains(phrase, Qt::CaseInsensitive))
                    << membershipLegalDocument::rawValue(document).toStdString() << ": " << phrase.toStdString();
            // Unlike the forbidden phrases, which match in any letter case, the name of the place
            // must appear exactly as written.
            EXPECT_TRUE(text.contains(wording.setUpPlace)) << membershipLegalDocument::rawValue(document).toStdString();
        }
    }
    // A folder that does not exist must give an error value that carries the resource's name,
    // TermsOfUse.
    const Bundle empty({QDir::tempPath() + QStringLiteral("/no-such-resources")});
    EXPECT_EQ(MembershipLegalDocumentContent::load(MembershipLegalDocument::termsOfUse, empty, AppLanguage::en),
              MembershipLegalDocumentContent::ParseResult(LegalError{LegalError::Kind::resourceMissing, QStringLiteral("TermsOfUse")}));
}

// GoogleTest makes a new fixture for each test, so each one starts with its own backend,
// credentials and request count. The harness is a base class, so its store is built before the
// members here and destroyed after them; the screen depends on that store.
class MembershipScreenTest : public ::testing::Test, public ManagedStoreHarness {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test waits on a backend
    // that did not start.
    void SetUp() override { ASSERT_TRUE(m_started); }

    void TearDown() override
    {
        // The screen goes first, so the answers released below find no screen to update.
        m_screen.reset();
        // Refreshes still out end before the store goes.
        m_backend.releaseHeld();
        // Runs the event loop for a moment, which the released replies need in order to be
        // handled.
        QTest::qWait(50);
    }

    // Builds the screen on the first call and returns the same one afterwards, so the argument
    // matters only the first time. Showing the screen starts a fetch, so a test must queue the
    // answer for that fetch before its first call.
    MembershipScreen &screen(bool show = true)
    {
        if (!m_screen) {
            m_screen = std::make_unique<MembershipScreen>(
                MembershipScreen::Dependencies{.managedStore = m_store, .resources = m_resources, .reduceMotion = true});
            m_screen->resize(660, 700);
            if (show)
                m_screen->show();
        }
        return *m_screen;
    }

    // Counts each request the backend has received without looking at its kind, so it equals the
    // entitlement count only while nothing else is sent.
    int entitlementRequests() const { return int(m_backend.received().size()); }

    ScopedLanguage m_language{AppLanguage::en};
    QTemporaryDir m_folder;
    Bundle m_resources{{QDir(sourceDir()).filePath(QStringLiteral("resources"))}};
    // Declared last so that it is destroyed before m_resources, which the screen was given.
    std::unique_ptr<MembershipScreen> m_screen;
};

TEST_F(MembershipScreenTest, BeforeTheFirstAnswerShowsActiveWithNoMinutes)
{
    // The held answer stays out until releaseHeld, which gives the test a steady state to look at
    // before any data arrives. Its 600 seconds then show as 10 minutes.
    m_backend.queueEntitlementAnswer({200, membershipBody(600), Fault::hold});
    screen();
    EXPECT_EQ(screen().statusCard()->titleLabel()->text(), localizedString("membership.status.active_title"));
    EXPECT_EQ(screen().minutesText()->text(), QStringLiteral("0"));
    ASSERT_TRUE(m_backend.server().waitForRequests(1));
    EXPECT_FALSE(screen().refreshButton()->isEnabled()) << "no second refresh while one is out";
    m_backend.releaseHeld();
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(screen().minutesText()->text(), QStringLiteral("10"));
    EXPECT_TRUE(screen().refreshButton()->isEnabled());
}

TEST_F(MembershipScreenTest, EachStateHasItsTitleRowAndMinutes)
{
    struct Case {
        const char *status;
        double seconds;
        const char *titleKey;
        const char *rowKey;
        const char *minutes;
    };
    // The number and the status are independent: a paused service still shows its 3600 seconds as
    // 60 minutes, and -30 seconds show as 0 under the active title.
    const Case cases[] = {{"active", 119.9, "membership.status.active_title", "managed.status.available", "1"},
                          {"quota_exhausted", 0, "membership.status.exhausted_title", "managed.status.exhausted", "0"},
                          {"capacity_paused", 3600, "membership.status.paused_title", "managed.status.paused", "60"},
                          {"active", -30, "membership.status.active_title", "managed.status.available", "0"}};
    screen();
    // Counts the fetch that showing the screen starts. Each case adds one, so the loop waits for
    // totals of 2 to 5.
    int requests = 1;
    ASSERT_TRUE(m_backend.server().waitForRequests(requests));
    // The first fetch must be finished before the loop queues answers, or it could take the one
    // meant for the first case.
    ASSERT_TRUE(waitForIdle());
    for (const Case &c : cases) {
        m_backend.queueEntitlementAnswer({200, membershipBody(c.seconds, c.status), Fault::none});
        screen().refreshEntitlement();
        ASSERT_TRUE(m_backend.server().waitForRequests(++requests));
        ASSERT_TRUE(waitForIdle());
        EXPECT_EQ(screen().statusCard()->titleLabel()->text(), localizedString(c.titleKey)) << c.status;
        EXPECT_EQ(screen().statusCard()->itemsTitleLabel()->text(), localizedString(c.titleKey)) << c.status;
        const auto rows = screen().statusCard()->findChildren<MembershipPlanItemRow *>();
        // A row left over from the previous state would still be a child of the card and would be
        // counted here.
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows.front()->text(), localizedString(c.rowKey)) << c.status;
        EXPECT_EQ(screen().minutesText()->text(), QLatin1String(c.minutes)) << c.status;
    }
}

TEST_F(MembershipScreenTest, RefreshesOnEveryShowAndEveryPress)
{
    screen();
    ASSERT_TRUE(m_backend.server().waitForRequests(1));
    ASSERT_TRUE(waitForIdle());
    screen().hide();
    screen().show();
    ASSERT_TRUE(m_backend.server().waitForRequests(2)) << "coming back on screen fetches again";
    // The button is disabled while a fetch is out, and a click on it then would do nothing.
    ASSERT_TRUE(waitForIdle());
    QTest::mouseClick(screen().refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(m_backend.server().waitForRequests(3));
    ASSERT_TRUE(waitForIdle());
    // An exact total also catches a show or a press that fetches more than once.
    EXPECT_EQ(entitlementRequests(), 3);
    EXPECT_TRUE(m_backend.violations().isEmpty()) << m_backend.violations().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MembershipScreenTest, AFailedRefreshKeepsTheNumbersAndShowsTheWarningUntilTheNextSuccess)
{
    // 300 seconds show as 5 minutes, the number that must outlast the failure below.
    m_backend.queueEntitlementAnswer({200, membershipBody(300), Fault::none});
    screen();
    ASSERT_TRUE(m_backend.server().waitForRequests(1));
    ASSERT_TRUE(waitForIdle());
    // Asks whether the card would be visible if the screen were, so the result does not depend on
    // the state of the window itself.
    EXPECT_FALSE(screen().warningCard()->isVisibleTo(&screen()));

    m_backend.queueEntitlementAnswer({500, "oops", Fault::none});
    screen().refreshEntitlement();
    // Waits for the message itself, since the checks below read its text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_store.errorMessage().has_value(); }, 5000));
    EXPECT_TRUE(screen().warningCard()->isVisibleTo(&screen()));
    EXPECT_EQ(screen().warningLabel()->text(), *m_store.errorMessage());
    EXPECT_EQ(screen().minutesText()->text(), QStringLiteral("5"));

    m_backend.queueEntitlementAnswer({200, membershipBody(300), Fault::none});
    screen().refreshEntitlement();
    // The warning must go once the store has dropped its message, so the test waits for that and
    // not just for the end of loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_store.errorMessage(); }, 5000));
    EXPECT_FALSE(screen().warningCard()->isVisibleTo(&screen()));
}

TEST_F(MembershipScreenTest, ALateOlderAnswerNeverReplacesTheNewerOne)
{
    // Answers are taken in the order they were queued: the page's own fetch gets the held 60
    // seconds (1 minute), and the refresh after it gets 1200 seconds (20 minutes).
    m_backend.queueEntitlementAnswer({200, membershipBody(60), Fault::hold});
    m_backend.queueEntitlementAnswer({200, membershipBody(1200), Fault::none});
    screen();
    // The first request must have reached the backend before the second is sent, or the two could
    // take each other's answers.
    ASSERT_TRUE(m_backend.server().waitForRequests(1));
    screen().refreshEntitlement(); // the user's press while the page's own refresh is out
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen().minutesText()->text() == QLatin1String("20"); }, 5000));
    // The newer answer is already on screen, but the older request is still out, so the button
    // stays disabled.
    EXPECT_FALSE(screen().refreshButton()->isEnabled());
    m_backend.releaseHeld();
    ASSERT_TRUE(waitForIdle());
    // Gives a wrong late update time to show; the screen would then read 1 instead of 20.
    QTest::qWait(20);
    EXPECT_EQ(screen().minutesText()->text(), QStringLiteral("20"));
    EXPECT_TRUE(screen().refreshButton()->isEnabled());
}

// A build whose bundle names no managed service: the tab says no included service is offered,
// in either language, points to the External API tab, and neither fetches nor offers Refresh.
TEST_F(MembershipScreenTest, WithoutAManagedServiceSaysSoAndNeverFetches)
{
    // Shares the fixture's identity, cache and network but has no configuration to offer. It is
    // declared before the page so that it outlives it.
    ManagedEntitlementStore withoutService{m_identity, m_cache, m_managedPreferences, m_network, m_clock,
                                           [] { return std::optional<BFFClientConfig>(); }};
    MainWindowRequests requests;
    MembershipScreen page(MembershipScreen::Dependencies{
        .managedStore = withoutService, .resources = m_resources, .reduceMotion = true, .requests = &requests});
    page.resize(660, 700);
    page.show();
    QApplication::processEvents();

    EXPECT_EQ(page.statusCard(), nullptr);
    EXPECT_EQ(page.refreshButton(), nullptr);
    ASSERT_NE(page.unavailableCard(), nullptr);
    EXPECT_TRUE(page.unavailableCard()->isVisibleTo(&page));
    // Looks the label up on each call, so the text is the current one even after a language
    // change.
    const auto message = [&] {
        return page.unavailableCard()->findChild<QLabel *>(QStringLiteral("membership-unavailable-message"))->text();
    };
    EXPECT_EQ(message(), localizedString("membership.unavailable_message"));
    EXPECT_FALSE(page.findChild<QLabel *>(QStringLiteral("privacy-summary"))->isVisibleTo(&page))
        << "no words about a service the build does not have";
    // Both sides of the equality checks follow the current language, so they would also pass if
    // the Chinese text were the same as the English. Keeping the English text allows a check that
    // the two differ.
    const QString english = message();
    m_language.set(AppLanguage::zhHans);
    QApplication::processEvents();
    EXPECT_EQ(message(), localizedString("membership.unavailable_message"));
    EXPECT_NE(message(), english) << "the Chinese table has its own text";
    m_language.set(AppLanguage::en);

    // The spy records only signals sent after it is made, so it has to exist before the click.
    QSignalSpy requested(&requests, &MainWindowRequests::tabRequested);
    ASSERT_NE(page.openExternalAPIButton(), nullptr);
    QTest::mouseClick(page.openExternalAPIButton(), Qt::LeftButton);
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toString(), QLatin1String(MainWindowRequests::kOpenExternalAPITab));

    // Tries both ways a fetch can start here, a direct refresh and coming back on screen.
    page.refreshEntitlement();
    page.hide();
    page.show();
    // A request takes time to arrive, so a count of zero means little without this wait. The
    // fixture's own screen is never built in this test, so it adds no requests.
    QTest::qWait(100);
    EXPECT_FALSE(withoutService.isLoading());
    EXPECT_EQ(entitlementRequests(), 0);
}

TEST_F(MembershipScreenTest, LegalDocumentsOpenAtTheirTopAndCanOpenAgainAfterClosing)
{
    screen();
    QTest::mouseClick(screen().privacyPolicyLink(), Qt::LeftButton);
    ASSERT_TRUE(screen().legalSheet());
    EXPECT_EQ(screen().presentedLegalDocument(), MembershipLegalDocument::privacyPolicy);
    MembershipLegalDocumentSheet *sheet = screen().legalSheet();
    EXPECT_EQ(sheet->size(), QSize(640, 560));
    ASSERT_TRUE(sheet->textView());
    // Lets pending layout and scrolling happen first, so the position read below is the one the
    // reader would see.
    QApplication::processEvents();
    EXPECT_EQ(sheet->textView()->verticalScrollBar()->value(), 0);
    EXPECT_EQ(sheet->textView()->textCursor().position(), 0);
    EXPECT_TRUE(sheet->textView()->toPlainText().startsWith(QStringLiteral("Talvenor turns your speech")))
        << "the title is in the header, not the text";
    EXPECT_TRUE(sheet->textView()->isReadOnly());

    QTest::keyClick(sheet, Qt::Key_Escape);
    // Lets the closing finish before the screen is asked which document it presents.
    QApplication::processEvents();
    EXPECT_FALSE(screen().presentedLegalDocument());
    // Opening the other document shows that closing the first left nothing behind that blocks a
    // new sheet. This one is closed with its button, the other way out besides Escape.
    QTest::mouseClick(screen().termsLink(), Qt::LeftButton);
    ASSERT_TRUE(screen().legalSheet());
    EXPECT_EQ(screen().presentedLegalDocument(), MembershipLegalDocument::termsOfUse);
    screen().legalSheet()->closeButton()->click();
    QApplication::processEvents();
    EXPECT_FALSE(screen().presentedLegalDocument());
}

TEST_F(MembershipScreenTest, AMissingDocumentShowsTheNoticeAndTheCloseButtonStillWorks)
{
    // The temporary folder exists, but nothing is ever created inside it under this name.
    const Bundle nowhere({m_folder.filePath(QStringLiteral("nothing"))});
    MembershipLegalDocumentSheet sheet(MembershipLegalDocument::privacyPolicy, nowhere, AppLanguage::en);
    // When loading fails there is no text view at all, so code that uses the sheet must check for
    // null.
    EXPECT_FALSE(sheet.textView());
    EXPECT_TRUE(sheet.findChild<QWidget *>(QStringLiteral("legal-load-error")));
    sheet.open();
    sheet.closeButton()->click();
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(MembershipScreenTest, CardTextsAndMinutesInEachLanguage)
{
    m_backend.setDefaultEntitlementBody(membershipBody(600, "capacity_paused"));
    screen();
    ASSERT_TRUE(m_backend.server().waitForRequests(1));
    ASSERT_TRUE(waitForIdle());
    // Literal texts are used here instead of localizedString, so a wrong or missing entry in a
    // language table makes the test fail.
    EXPECT_EQ(screen().statusCard()->titleLabel()->text(), QStringLiteral("Service paused"));
    EXPECT_EQ(screen().statusCard()->periodLabel()->text(), QStringLiteral("minutes left"));
    EXPECT_EQ(screen().minutesText()->text(), QStringLiteral("10"));

    // The existing screen must change its texts in place; no refresh is asked for, and the 10
    // minutes must stay.
    m_language.set(AppLanguage::zhHans);
    EXPECT_EQ(screen().titleLabel()->text(), QString::fromUtf8("会员"));
    EXPECT_EQ(screen().privacyPolicyLink()->text(), QString::fromUtf8("隐私政策"));
    EXPECT_EQ(screen().statusCard()->titleLabel()->text(), QString::fromUtf8("服务已暂停"));
    EXPECT_EQ(screen().statusCard()->periodLabel()->text(), QString::fromUtf8("分钟剩余"));
    EXPECT_EQ(screen().refreshButton()->text(), QString::fromUtf8("刷新"));
    EXPECT_EQ(screen().minutesText()->text(), QStringLiteral("10"));
}

QPalette membershipPalette(bool isDark)
{
    // The dark look replaces four roles and leaves the others at the style's standard values, so
    // card and button colours have to come out readable from this mix.
    QPalette palette = QApplication::style()->standardPalette();
    if (isDark) {
        palette.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
        palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        palette.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
        palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
    }
    return palette;
}

TEST(MembershipPlanCardTest, TextStaysReadableOnTheCardInLightAndDarkLooks)
{
    // The palette belongs to the whole application, so it is put back at the end for the tests
    // that follow. The checks between are non-fatal, so a failure does not skip that step.
    const QPalette previous = QApplication::palette();
    for (const bool isDark : {false, true}) {
        QApplication::setPalette(membershipPalette(isDark));
        const MembershipCardColours card = MembershipCardColours::of(QApplication::palette());
        for (const QColor &text : {card.primary, card.secondary, card.accent})
            EXPECT_GE(colourContrast::ratio(text, card.fill), 4.5) << isDark << text.name().toStdString();
        // Each look checks two styles, both enabled and disabled, so muted and disabled buttons
        // must meet the same 4.5 ratio as the card's text.
        for (const auto style : {MembershipPlanActionStyle::accentEnabled, MembershipPlanActionStyle::downgradeMutedEnabled})
            for (const bool disabled : {false, true}) {
                const MembershipActionColours button = MembershipActionColours::of(style, disabled, QApplication::palette());
                EXPECT_GE(colourContrast::ratio(button.foreground, button.background), 4.5) << isDark << disabled;
            }
    }
    QApplication::setPalette(previous);
}

TEST(MembershipPlanCardTest, OnlyAHighlightedCardAndAnEnabledHighlightingButtonTakeTheHover)
{
    const auto makeCard = [](bool highlighted) {
        return std::make_unique<MembershipPlanCard>(
            MembershipPlanCard::Content{.title = QStringLiteral("Plan"), .periodText = std::nullopt,
                                        .itemsTitle = std::nullopt, .highlighted = highlighted,
                                        .showsTrailingPriceContent = true},
            MembershipPlanCard::Parts{.priceContent = new QLabel(QStringLiteral("3")), .trailingPriceContent = new QLabel(QStringLiteral("trailing")),
                                      .actions = nullptr, .items = {}},
            true);
    };
    // The events are sent straight to the widgets, so the result does not depend on where the real
    // pointer is. sendEvent does not take ownership, which lets one event object serve several
    // widgets.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QEvent leave(QEvent::Leave);
    auto plain = makeCard(false);
    QApplication::sendEvent(plain.get(), &enter);
    // A plain card ignores the pointer and keeps its border of 1, while a highlighted one goes
    // from 0 to 4 and back to 0.
    EXPECT_FALSE(plain->isHovered());
    EXPECT_EQ(plain->borderWidth(), 1);
    auto highlighted = makeCard(true);
    EXPECT_EQ(highlighted->borderWidth(), 0);
    QApplication::sendEvent(highlighted.get(), &enter);
    EXPECT_TRUE(highlighted->isHovered());
    EXPECT_EQ(highlighted->borderWidth(), 4);
    QApplication::sendEvent(highlighted.get(), &leave);
    EXPECT_EQ(highlighted->borderWidth(), 0);
    EXPECT_FALSE(highlighted->findChild<QLabel *>(QString())->text() == QStringLiteral("trailing") &&
                 highlighted->findChild<QLabel *>(QString())->isVisibleTo(highlighted.get()))
        << "without a period text the trailing price content is not placed";

    MembershipCardActionButton quiet(QStringLiteral("Refresh"), MembershipPlanActionStyle::downgradeMutedEnabled, false);
    // This button is enabled, so it is the muted style that keeps the hover away.
    QApplication::sendEvent(&quiet, &enter);
    EXPECT_FALSE(quiet.isHovered());
    MembershipCardActionButton accent(QStringLiteral("Buy"), MembershipPlanActionStyle::accentEnabled, true);
    EXPECT_EQ(accent.sizeHint().height(), 36);
    EXPECT_GE(accent.sizeHint().width(), 120);
    QApplication::sendEvent(&accent, &enter);
    EXPECT_TRUE(accent.isHovered());
    // No leave event is sent, so disabling the button must clear the hover by itself.
    accent.setEnabled(false);
    EXPECT_FALSE(accent.isHovered()) << "a disabled button never shows the hover";
    // The button was made with the accent style, yet once disabled it must use the colours of the
    // currentDisabled style.
    EXPECT_EQ(accent.colours(), MembershipActionColours::of(MembershipPlanActionStyle::currentDisabled, false, accent.palette()));
}

TEST(MembershipPriceTextTest, RollsToANewNumberUnlessMotionIsReduced)
{
    MembershipPriceText rolling(false);
    // Gives the text a number to start from, so the next call is a change from 10 to 40.
    rolling.setValue(QStringLiteral("10"), 10);
    rolling.setValue(QStringLiteral("40"), 40);
    EXPECT_TRUE(rolling.isRolling());
    // The roll must end by itself within two seconds and leave exactly the text that was set.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rolling.isRolling(); }, 2000));
    EXPECT_EQ(rolling.text(), QStringLiteral("40"));

    // With motion reduced, the same change must be complete as soon as setValue returns, with no
    // event loop needed.
    MembershipPriceText still(true);
    still.setValue(QStringLiteral("10"), 10);
    still.setValue(QStringLiteral("40"), 40);
    EXPECT_FALSE(still.isRolling());
    EXPECT_EQ(still.text(), QStringLiteral("40"));
    MembershipPriceText plain(false);
    plain.setValue(QStringLiteral("10"), 10);
    // The text changes but there is no number to roll towards, even though the value before it had
    // one.
    plain.setValue(QStringLiteral("ten"), std::nullopt);
    EXPECT_FALSE(plain.isRolling()) << "no number, no rolling digits";
}

} // namespace
