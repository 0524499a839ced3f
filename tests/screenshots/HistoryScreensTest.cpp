// The history tab of the main window (empty, three rows with a retry's proposal, ten thousand
// rows scrolled down) and the history popover, in both languages, light and dark: saved as
// <build>/screenshots/history-<case>-<language>-<look>.png.
#include "ExternalAPITestSupport.h"
#include "LocalizationFixture.h"

#include "history/support/HistorySeed.h"
#include "history/support/HistoryStoreFixture.h"
#include "platform/Clock.h"
#include "screens/history/HistoryCardList.h"
#include "screens/history/HistoryPopoverContent.h"
#include "screens/history/HistoryPopoverPlacement.h"
#include "screens/history/HistoryRecordingCard.h"
#include "screens/history/HistoryRetryRecognizer.h"
#include "screens/history/HistoryScreen.h"
#include "screens/main/MainWindowRequests.h"
#include "screens/main/MainWindowView.h"
#include "screens/main/NavigationViewModel.h"
#include "support/DarkDesktopPalette.h"
#include "ui/AppPalette.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// A retry that proposes one fixed text at once.
class ProposingRecognizer : public HistoryRetryRecognizer {
public:
    // Constant, so a retry does not depend on a speech service being set up for the test.
    bool isSpeechServiceAvailable() const override { return true; }
    // Ignores the recording and the context level. The returned operation has no co_await, so once
    // started it runs through to its result without a pause, and the cancellation flag is never
    // looked at.
    std::optional<HistoryRetrySession::Operation> retryOperation(const Recording &, ContextLevel) override
    {
        // Copied so that the operation carries its own text and does not refer back to this
        // object.
        const QString text = proposal;
        return [text](std::shared_ptr<CancellationFlag>) -> QCoro::Task<std::optional<HistoryRetryCandidate>> {
            HistoryRetryCandidate candidate;
            candidate.text = text;
            candidate.modelName = QStringLiteral("gemini-2.5-flash");
            candidate.processingMode = QStringLiteral("plainMultimodal");
            co_return candidate;
        };
    }

    // Read when an operation is requested, so it has to be filled in before the retry starts.
    QString proposal;
};

enum class HistoryCase { empty, threeRows, tenThousandScrolled };

// The name already spells out the case, language and look and becomes the file name, so it must be
// kept in step with the other three fields and be unique.
struct HistoryRendering {
    const char *name;
    HistoryCase which;
    AppLanguage language;
    bool isDark;
};

// Creates the folder on each call; mkpath also succeeds when the folder is already there, so the
// tests can run in any order or alone.
QString screenshotFolder()
{
    const QString folder = QDir(buildDir()).filePath(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// The store fixture is already a test class, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second test base.
class HistoryScreens : public HistoryStoreFixture, public ::testing::WithParamInterface<HistoryRendering> {
protected:
    ConfigStoreHarness m_config;
    // Serves as the only application folder the screen scans, which keeps the programs installed
    // on the machine out of the pictures.
    QTemporaryDir m_apps;
};

TEST_P(HistoryScreens, Tab)
{
    const HistoryRendering &rendering = GetParam();
    const ScopedLanguage language(rendering.language);
    const bool isChinese = rendering.language == AppLanguage::zhHans;
    // The style comes first, because the light look below takes its palette from it.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette previous = QApplication::palette();
    QApplication::setPalette(rendering.isDark ? talvenor::testing::darkDesktopPalette() : QApplication::style()->standardPalette());
    // Comes before the rows are saved or seeded, as both need the opened store.
    open();

    // One installed application with an icon, as its desktop entry names it.
    QImage icon(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared before the rounded square is drawn.
    icon.fill(Qt::transparent);
    {
        // The inner block ends the painter before the icon is saved.
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x3B, 0x82, 0xF6));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(2, 2, 28, 28), 7, 7);
    }
    ASSERT_TRUE(icon.save(m_apps.filePath(QStringLiteral("mousepad.png"))));
    // The file name without its ending is the identifier the recordings carry as their source
    // application, which is how the two are matched.
    QFile entry(m_apps.filePath(QStringLiteral("org.xfce.mousepad.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The icon is given by its full path, so no icon theme is involved. The second name is the one
    // expected under the zh_CN locale.
    entry.write("[Desktop Entry]\nType=Application\nName=Mousepad\nName[zh_CN]=Mousepad 文本编辑器\nIcon=" +
                QFile::encodeName(m_apps.filePath(QStringLiteral("mousepad.png"))) + "\n");
    // Writes out the buffered text before the scan reads the file.
    entry.close();

    // A medium, a long and a short text, so the cards are drawn both with a text that needs
    // several lines and with one that does not.
    const QStringList texts =
        isChinese ? QStringList{QString::fromUtf8("下周四上午十点开会，记得带上季度报告。"),
                                QString::fromUtf8("请把合同的第二版发给法务部，同时抄送给张伟和李娜，他们需要在周五之前确认"
                                                  "付款条款、交付时间表以及违约责任的具体措辞，谢谢。"),
                                QString::fromUtf8("好的，没问题。")}
                  : QStringList{QStringLiteral("Let's meet on Thursday at 10:00 and bring the quarterly report."),
                                QStringLiteral("Please send the second draft of the contract to legal and copy Maya "
                                               "and Jonas; they need to confirm the payment terms, the delivery "
                                               "schedule and the exact wording of the penalty clause before Friday."),
                                QStringLiteral("Sounds good, thanks!")};
    // Firefox has no desktop entry in the scanned folder, so its card has to fall back to the bare
    // identifier; the checks at the end rely on this.
    const QStringList applications{QStringLiteral("org.xfce.mousepad"), QStringLiteral("firefox"),
                                   QStringLiteral("org.xfce.mousepad")};
    const QDateTime oldest(QDate(2026, 12, 14), QTime(9, 30));
    if (rendering.which == HistoryCase::threeRows) {
        for (int i = 0; i < 3; ++i) {
            // The three rows are an hour and 7 seconds apart: 4 s at 9:30, 11 s at 10:30 and 18 s
            // at 11:30. The clock is moved before each save, so that each is saved at its own
            // time.
            RecordingDraft draft = HistoryStoreFixture::draft(texts.at(i));
            draft.sourceApp = applications.at(i);
            draft.durationSeconds = 4.0 + 7 * i;
            m_clock.setWallTime(oldest.addSecs(3600 * i));
            ASSERT_TRUE(QCoro::waitFor(m_history->saveRecording(draft)));
        }
    } else if (rendering.which == HistoryCase::tenThousandScrolled) {
        // Written straight into the storage container instead of through ten thousand single
        // saves.
        ASSERT_TRUE(seedRecordings(m_persistence->container(), 10000, oldest, texts, applications));
    }
    // The seeded rows went past the history object, so it has to read them before the screen shows
    // anything.
    m_history->fetchRecordings();

    // Declared before the window, and so still there when the window and its screen are destroyed.
    ProposingRecognizer recognizer;
    recognizer.proposal = isChinese ? QString::fromUtf8("下周四上午 10 点开会，请记得带上季度报告。")
                                    : QStringLiteral("Let's meet on Thursday at 10 a.m. and bring the Q3 report.");
    PreferenceStore standard(m_dir.filePath(QStringLiteral("window.json")));
    MainWindowRequests requests;
    // A copy for the lambda below to capture by value, so the folder's path does not depend on the
    // fixture member.
    const QString appsFolder = m_apps.path();
    MainWindowView::Dependencies dependencies{
        .standard = standard,
        .requests = requests,
        .multimodalStore = m_config.store(),
        .keyVerifier = nullptr,
        .isOnboardingCompleted = [] { return true; },
        .showOnboarding = [] {},   // onboarding is complete: never asked
        .applyStartHidden = [] {}, // the window is shown by the test itself
        .appVersion = QStringLiteral("1.0.0"),
        .appBuild = QStringLiteral("42"),
        .clock = SystemClock::instance()};
    // Filled in by the factory below when the window asks for its history page; the rest of the
    // test reaches the screen through it.
    HistoryScreen *screen = nullptr;
    // Captures locals by reference, which holds because they are declared before the window and
    // outlive it.
    dependencies.makeHistoryScreen = [&]() -> QWidget * {
        screen = new HistoryScreen(HistoryScreen::Dependencies{
            .store = *m_history,
            .recognizer = recognizer,
            .hotkeySettings = nullptr,
            .applications = {.applicationFolders = [appsFolder] { return QStringList{appsFolder}; },
                             .runningWindowClasses = [] { return QStringList(); },
                             .localeName = isChinese ? QStringLiteral("zh_CN") : QStringLiteral("en_US")},
            .confirm = [](HistoryConfirmation) { return false; }});
        return screen;
    };
    // Takes over the dependencies, so the factory must be assigned before this line and the object
    // is not used after it.
    MainWindowView window(std::move(dependencies));
    window.resize(MainWindowView::kContentWidth, 760);
    window.show();
    window.navigation()->setSelectedTab(SidebarTab::history);
    // By now the window must have called the factory; without this check the lines below would
    // follow a null pointer.
    ASSERT_TRUE(screen);
    // The spy is connected before the scan is checked, so an end of the scan after that check is
    // not missed. The wait is skipped when no scan is running, since it would then sit out the
    // full 5 seconds for a signal that may not come.
    QSignalSpy scanned(&screen->installedApps(), &InstalledAppScanner::appsChanged);
    if (screen->installedApps().isScanning())
        scanned.wait(5000);
    for (int i = 0; i < 4; ++i)
        QApplication::processEvents();

    if (rendering.which == HistoryCase::threeRows) {
        // The middle card shows a retry's proposal beside its text.
        screen->retryRecording(m_history->recordings().at(1));
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
        // The proposal must have arrived before the window is grabbed, or the picture would lack
        // the comparison it is meant to show.
        ASSERT_TRUE(screen->retry().candidate());
    } else if (rendering.which == HistoryCase::tenThousandScrolled) {
        QScrollBar *bar = screen->list()->verticalScrollBar();
        // Halfway down there are rows both above and below the visible part, so the list is tested
        // away from its two ends.
        bar->setValue(bar->maximum() / 2);
        for (int i = 0; i < 4; ++i)
            QApplication::processEvents();
        // With ten thousand rows, fewer than 12 card widgets may exist: the list must build cards
        // for about what is visible and not one for each recording.
        EXPECT_LT(screen->list()->cards().size(), 12);
    }
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString name = QStringLiteral("history-%1.png").arg(QLatin1String(rendering.name));
    EXPECT_TRUE(image.save(QDir(screenshotFolder()).filePath(name)));

    // Holds in both directions: the empty case must show the empty state and the other two must
    // not.
    EXPECT_EQ(screen->showsEmptyState(), rendering.which == HistoryCase::empty);
    if (rendering.which == HistoryCase::threeRows) {
        const QList<HistoryRecordingCard *> cards = screen->list()->cards();
        ASSERT_EQ(cards.size(), 3);
        // The first and the last row share an application and the middle one differs, so these
        // checks do not depend on whether the list runs from new to old or the other way.
        EXPECT_EQ(cards.at(0)->applicationName(), isChinese ? QString::fromUtf8("Mousepad 文本编辑器")
                                                             : QStringLiteral("Mousepad"));
        EXPECT_EQ(cards.at(1)->applicationName(), QStringLiteral("firefox"));
        // Asks whether the button would be visible within its card, regardless of whether the card
        // itself is scrolled into view.
        EXPECT_TRUE(cards.at(1)->adoptButton()->isVisibleTo(cards.at(1)));
    }
    QApplication::setPalette(previous);
}

INSTANTIATE_TEST_SUITE_P(
    Renderings, HistoryScreens,
    ::testing::Values(HistoryRendering{"empty-en-light", HistoryCase::empty, AppLanguage::en, false},
                      HistoryRendering{"empty-zh-dark", HistoryCase::empty, AppLanguage::zhHans, true},
                      HistoryRendering{"rows-en-light", HistoryCase::threeRows, AppLanguage::en, false},
                      HistoryRendering{"rows-en-dark", HistoryCase::threeRows, AppLanguage::en, true},
                      HistoryRendering{"rows-zh-light", HistoryCase::threeRows, AppLanguage::zhHans, false},
                      HistoryRendering{"rows-zh-dark", HistoryCase::threeRows, AppLanguage::zhHans, true},
                      HistoryRendering{"scrolled-en-dark", HistoryCase::tenThousandScrolled, AppLanguage::en, true},
                      HistoryRendering{"scrolled-zh-light", HistoryCase::tenThousandScrolled, AppLanguage::zhHans,
                                       false}),
    [](const ::testing::TestParamInfo<HistoryRendering> &info) {
        // Hyphens are not allowed in test names, so rows-zh-dark becomes rows_zh_dark; the file
        // name keeps its hyphens.
        QString name = QString::fromLatin1(info.param.name);
        return name.replace(QLatin1Char('-'), QLatin1Char('_')).toStdString();
    });

// Renders the popover's content directly, without the main window or a store: the rows are built
// in memory. Each language gives two pictures, one with three rows and one empty.
TEST(HistoryPopoverScreens, BothLanguages)
{
    for (const AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        // Lives for one pass of the loop, so the rows and the widget are made and destroyed under
        // the same language.
        const ScopedLanguage scoped(language);
        const bool isChinese = language == AppLanguage::zhHans;
        const QDateTime now(QDate(2026, 12, 16), QTime(15, 42));
        QList<Recording> rows;
        const QStringList texts =
            isChinese ? QStringList{QString::fromUtf8("下周四上午十点开会。"), QString::fromUtf8("好的，没问题。"),
                                    QString::fromUtf8("请把合同的第二版发给法务部，同时抄送给张伟和李娜。")}
                      : QStringList{QStringLiteral("Let's meet on Thursday at 10:00."), QStringLiteral("Sounds good!"),
                                    QStringLiteral("Please send the second draft of the contract to legal and copy "
                                                   "Maya and Jonas.")};
        for (int i = 0; i < texts.size(); ++i) {
            Recording row;
            row.id = QUuid::createUuid();
            // Newest first, ten minutes apart: 15:42, 15:32 and 15:22.
            row.createdAt = now.addSecs(-600 * i);
            row.originalText = texts.at(i);
            // Gives 3.4, 43.4 and 83.4 seconds, so the last row is past one minute.
            row.durationSeconds = 3.4 + 40 * i;
            // The middle row has no source application, which draws a row without that detail
            // between two that have it.
            row.sourceApp = i == 1 ? std::nullopt : std::optional(QStringLiteral("Mousepad"));
            rows.append(row);
        }
        for (const bool isEmpty : {false, true}) {
            HistoryPopoverContent content(isEmpty ? QList<Recording>() : rows, {}, {}, [] {});
            // The height comes from the same placement rule that sizes the popover by its number
            // of rows, with 0 for the empty one, so the picture also shows whether the content
            // fits it.
            content.resize(320, int(HistoryPopoverPlacement::height(isEmpty ? 0 : int(rows.size()))));
            content.show();
            QApplication::processEvents();
            QImage image(content.size(), QImage::Format_ARGB32);
            // A mid-tone fill, visible wherever the popover paints nothing; DrawChildren alone
            // leaves the widget's window background out.
            image.fill(QColor(90, 110, 140));
            content.render(&image, {}, {}, QWidget::DrawChildren);
            // The empty picture gets an extra part in its name, giving history-popover-en.png and
            // history-popover-empty-en.png.
            const QString name = QStringLiteral("history-popover%1-%2.png")
                                     .arg(isEmpty ? QStringLiteral("-empty") : QString(),
                                          isChinese ? QStringLiteral("zh") : QStringLiteral("en"));
            EXPECT_TRUE(image.save(QDir(screenshotFolder()).filePath(name)));
            EXPECT_EQ(content.isShowingEmptyState(), isEmpty);
        }
    }
}

} // namespace
