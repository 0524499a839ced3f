/*
 * Runs the theme gallery in process on a temporary theme library and checks what its user would
 * see. A test writes theme packages, sends them through the gallery's own install, import or
 * reveal calls, then compares the store, the cards, the files on disk and the preview's playback
 * state. Questions take their answers from a script and preview time moves only when a test
 * advances the manual clock, so a flow can be checked as soon as its call returns. The last two
 * tests run the real widget dialogs instead; since such a dialog blocks its caller, a polling
 * timer has to be started before each one.
 */
#include "../providers/LocalizationFixture.h"
#include "ThemeTestFiles.h"
#include "WaveFileBytes.h"

#include "platform/AudioFileReader.h"
#include "platform/MotionPreferences.h"
#include "support/ManualClock.h"
#include "support/SwitchedMotionPreferences.h"
#include "support/TemporaryThemeLibrary.h"
#include "support/TestEnvironment.h"
#include "theme/ThemeError.h"
#include "theme/ThemeFileSystem.h"
#include "theme/ThemeJsonCoding.h"
#include "theme/ThemePackage.h"
#include "theme_editor/dialogs/ThemeDialogs.h"
#include "theme_editor/gallery/ThemeGalleryPanel.h"
#include "theme_editor/gallery/ThemeGalleryCard.h"
#include "theme_editor/gallery/ThemeGalleryGrid.h"
#include "theme_editor/gallery/ThemeGalleryView.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>
#include <QWindowStateChangeEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <QToolButton>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace talvenor {
namespace {

using namespace std::chrono_literals;

// What a card shows of its theme: its name and author lines as drawn.
std::pair<QString, QString> shownLines(ThemeGalleryCard &card)
{
    const auto *name = card.findChild<QLabel *>(QStringLiteral("theme-gallery-card-name"));
    const auto *author = card.findChild<QLabel *>(QStringLiteral("theme-gallery-card-author"));
    // An EXPECT, because an ASSERT cannot return from a function that has a value; a missing label
    // therefore fails the test and reads as an empty string instead of crashing.
    EXPECT_TRUE(name && author);
    return {name ? name->text() : QString(), author ? author->text() : QString()};
}

// The dialogs as a script: each question takes the next answer (and may run something while it
// is open); every alert and question is written down.
class ScriptedDialogs final : public ThemeDialogs {
public:
    QStringList errors;
    QStringList questions;
    std::deque<bool> answers;
    // Runs after the question is recorded and before its answer is taken, so it can change the
    // world while the dialog is open. It stays set and runs again at each later question.
    std::function<void()> whileAsking;
    // Empty stands for a cancelled file dialog. The value stays until a test changes it, so two
    // imports in a row would get the same package.
    std::optional<QString> chosenPackage;

    void showError(const QString &message) override { errors.append(message); }
    bool confirm(const QString &message, const QString &informative, const QString &first, const QString &second) override
    {
        // One string per question, its parts in the order message, informative text, first button,
        // second button, so a test compares a whole dialog at once, as in
        // "theme.remove.title|Ink|theme.remove.action|common.cancel".
        questions.append(QStringList{message, informative, first, second}.join(u'|'));
        if (whileAsking)
            whileAsking();
        // A question without a scripted answer fails the test but still returns, as if declined,
        // so the flow that asked can run to its end.
        if (answers.empty()) {
            ADD_FAILURE() << "a question nobody expected: " << questions.last().toStdString();
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> chooseThemePackage() override { return chosenPackage; }
    std::optional<QString> chooseExportLocation(const QString &) override
    {
        ADD_FAILURE() << "the gallery never exports";
        return std::nullopt;
    }
    std::optional<QString> chooseImage() override
    {
        ADD_FAILURE() << "the gallery never asks for an image";
        return std::nullopt;
    }
    // Only two-button questions are scripted. A question with a list of choices fails the test and
    // gets no choice.
    std::optional<int> ask(const QString &message, const QString &, const QStringList &) override
    {
        ADD_FAILURE() << "a question nobody expected: " << message.toStdString();
        return std::nullopt;
    }
};

// A file system whose removals fail as a read-only folder makes them fail.
class ReadOnlyRemovals final : public ThemeFileSystem {
public:
    // Off at first, so that a test can install its themes normally and switch the refusal on just
    // for the removal it is about.
    bool isReadOnly = false;
    void removeFile(const QString &path) override
    {
        // Thrown before the real removal is reached, so the file is still on disk when the caller
        // handles the error.
        if (isReadOnly)
            throw ThemeFileError(QStringLiteral("Permission denied"));
        ThemeFileSystem::removeFile(path);
    }
};

// The library base supplies the store, the preferences, the file system and the themes folder. As
// a base it is built before the members below and destroyed after them, so the panel, which is
// handed the store and preferences, never outlives them.
class ThemeGalleryFlowsTest : public ::testing::Test, protected testing::TemporaryThemeLibrary<ReadOnlyRemovals> {
protected:
    // The clip is written before any preview can ask for it: 8000 samples at one constant level,
    // enough for a run that has a duration to report. The panel starts with motion allowed; a test
    // that needs something else makes its own.
    ThemeGalleryFlowsTest()
    {
        clip = root.filePath(QStringLiteral("asr-verify.wav"));
        std::vector<float> samples(8000, 0.25f);
        testing::WaveFileBytes::write(clip, testing::WaveFileBytes::pcm16(samples));
        makePanel(false);
    }

    void makePanel(bool reduceMotion) { makePanel(std::make_unique<FixedMotionPreferences>(reduceMotion)); }

    // Replaces the gallery but keeps the store, so themes installed earlier are still there. Card,
    // view and window pointers taken from the previous panel are dead after this call.
    void makePanel(std::unique_ptr<MotionPreferences> desktopMotion)
    {
        // The old panel goes first because it was handed a reference to the old motion object;
        // replacing that object while the panel lives would leave it dangling.
        panel.reset();
        motion = std::move(desktopMotion);
        panel = std::make_unique<ThemeGalleryPanel>(ThemeGalleryPanel::Dependencies{
            .store = store,
            .dialogs = dialogs,
            .motion = *motion,
            .preferences = preferences,
            .playback = {.clock = clock, .reader = *reader, .audioURLProvider = [this] { return clip; }}});
        panel->window()->resize(ThemeGalleryPanel::kDefaultSize);
        // The grid makes cards only for the rows in view: it needs a shown window.
        panel->present();
    }

    // Writes the default theme's manifest under another id, name and version, with no assets.
    // Without a file name the package is called after its id, so package("ink", ...) gives
    // ink.tlvtheme, and a second call for the same file overwrites the first.
    QString package(const QString &id, const QString &name, const QString &version, const QString &file = {})
    {
        ThemeDefinition definition = themeJson::decode<ThemeDefinition>(testing::readFileBytes(
            testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json")));
        definition.id = id;
        definition.name = name;
        definition.version = version;
        const QString path = packages.filePath(file.isEmpty() ? id + QStringLiteral(".tlvtheme") : file);
        themePackage::write(definition, {}, std::nullopt, path);
        return path;
    }

    // Every file of the themes folder with its bytes' hash.
    QMap<QString, QByteArray> folderContents() const
    {
        QMap<QString, QByteArray> contents;
        // Hidden and system files are listed too, so a leftover temporary file counts as a change.
        // Subfolders are not entered.
        QDirIterator files(themesFolder(), QDir::Files | QDir::Hidden | QDir::System);
        while (files.hasNext()) {
            const QString path = files.next();
            contents.insert(path, QCryptographicHash::hash(testing::readFileBytes(path), QCryptographicHash::Sha256));
        }
        return contents;
    }

    // The pointer leads into the store's own list, so look the record up again after an install or
    // a removal. Null means that no theme has this id.
    const ThemeRecord *installed(const QString &id) const
    {
        for (const ThemeRecord &record : store.themes()) {
            if (record.id() == id)
                return &record;
        }
        return nullptr;
    }

    ThemeGalleryView &view() { return *panel->view(); }
    ThemeGalleryPlaybackController &playback() { return view().playback(); }
    // For cards that must exist: a missing one is a test failure, though null is still returned. A
    // test that expects no card asks the grid's cardFor itself, and a card scrolled out of view
    // may be missing as well.
    ThemeGalleryCard *card(const QString &id)
    {
        ThemeGalleryCard *found = view().grid().cardFor(id);
        EXPECT_NE(found, nullptr) << "no card for " << id.toStdString();
        return found;
    }
    // The grid lets go of cards at the next turn of the event loop.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The store in these tests works on the calling thread, so the flow has ended when the call
    // returns; a flow that never ended reads as a distinct value.
    std::optional<QString> installFile(const QString &filePath)
    {
        // An empty result already means declined or refused, so it cannot also stand for a
        // callback that was never called.
        std::optional<QString> installed = QStringLiteral("<flow never ended>");
        // The callback writes to a local by reference, which holds only because it runs before
        // this function returns. With a store that worked on another thread it would write to a
        // variable that is gone.
        view().installFromFile(filePath, [&installed](const std::optional<QString> &id) { installed = id; });
        return installed;
    }

    // Installs by the gallery's own route, then stops the preview that a new theme starts, which
    // clears the selection as well, so tests begin with nothing selected or playing. To replace an
    // installed id, push an answer to the question first.
    void install(const QString &id, const QString &name, const QString &version = QStringLiteral("1.0.0"))
    {
        view().installFromFile(package(id, name, version));
        playback().stop();
    }

    // Packages are written apart from the themes folder, so making one does not show up in
    // folderContents().
    QTemporaryDir packages;
    QString clip;
    ScriptedDialogs dialogs;
    testing::ManualClock clock;
    std::unique_ptr<AudioFileReader> reader = AudioFileReader::createWav();
    std::unique_ptr<MotionPreferences> motion;
    // Declared last so that it is destroyed first: it was handed references to the dialogs, clock,
    // reader and motion above.
    std::unique_ptr<ThemeGalleryPanel> panel;
};

TEST_F(ThemeGalleryFlowsTest, ImportingANewThemeAddsItsCardSelectedAndPlayingButNotApplied)
{
    dialogs.chosenPackage = package(QStringLiteral("ink"), QStringLiteral("Ink"), QStringLiteral("1.0.0"));
    view().importButton().click();
    // Nothing with the id "ink" is installed yet, so there is nothing to replace and no question
    // to ask.
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_TRUE(dialogs.errors.isEmpty());
    ASSERT_NE(installed(QStringLiteral("ink")), nullptr);
    // Two selections are at work here: the store's is the theme applied to the program, the
    // playback state's is the card highlighted in the gallery. An import moves only the second.
    EXPECT_EQ(store.selectedThemeID(), "default");
    EXPECT_EQ(playback().state().selectedID, "ink");
    EXPECT_EQ(playback().state().playingID, "ink");
    ThemeGalleryCard *ink = card(QStringLiteral("ink"));
    ASSERT_NE(ink, nullptr);
    EXPECT_TRUE(ink->fields().isSelected);
    EXPECT_TRUE(ink->fields().isPlaying);
    EXPECT_FALSE(ink->fields().isApplied);
    EXPECT_TRUE(ink->applyButton().isEnabled());
    EXPECT_TRUE(card(QStringLiteral("default"))->fields().isApplied);

    // A cancelled file dialog does nothing.
    dialogs.chosenPackage.reset();
    view().importPackage();
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

// The keyboard alone plays and applies: Tab reaches each card and then its buttons; Space on a
// card plays it, on its Apply button applies it.
TEST_F(ThemeGalleryFlowsTest, TabReachesEveryCardWhichSpacePlaysAndItsApplyButton)
{
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    QWidget &window = *panel->window();
    window.show();
    window.activateWindow();
    // Key events go to the focus widget, and there is none until the window is active; without
    // this wait tabTo would send a key to null.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view().importButton().setFocus();
    // Presses Tab on whatever has the focus at each step, as the focus moves every time. The limit
    // of 12 steps turns a widget missing from the Tab order into a failure instead of an endless
    // loop.
    const auto tabTo = [&](QWidget *wanted) {
        for (int step = 0; step < 12 && QApplication::focusWidget() != wanted; ++step)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        return QApplication::focusWidget() == wanted;
    };
    ThemeGalleryCard *ink = card(QStringLiteral("ink"));
    ASSERT_TRUE(tabTo(card(QStringLiteral("default")))) << "the Default Theme's card is not in the Tab order";
    ASSERT_TRUE(tabTo(ink)) << "the second card is not in the Tab order";
    QTest::keyClick(ink, Qt::Key_Space);
    EXPECT_TRUE(ink->fields().isSelected);
    EXPECT_TRUE(ink->fields().isPlaying);
    ASSERT_TRUE(tabTo(&ink->applyButton()));
    QTest::keyClick(&ink->applyButton(), Qt::Key_Space);
    EXPECT_EQ(store.selectedThemeID(), QStringLiteral("ink"));
}

// The cards stand in one order whatever the folder lists first: the Default Theme, then by the
// name shown (Chinese names, read by pinyin, before Latin ones in Chinese); a theme added later
// takes its place among them. A shipped theme's name reads in the interface language; the same
// name on another theme, or a shipped theme renamed, reads as written.
TEST_F(ThemeGalleryFlowsTest, CardsStandByNameAfterTheDefaultThemeAndShippedNamesReadInTheInterfaceLanguage)
{
    const testing::ScopedLanguage chinese(AppLanguage::zhHans);
    // Installed in an order that differs from the expected one, so a gallery that merely kept the
    // order of installation would fail.
    for (const auto &[id, name] : {std::pair{"zephyr", "Zephyr"}, {"cinder", "Cinder"}, {"aurora", "Aurora"}})
        install(QLatin1String(id), QLatin1String(name));
    QStringList order;
    for (const ThemeRecord &record : view().grid().records())
        order.append(record.id());
    // The shipped theme "cinder" is placed by its Chinese name, which is why it comes before
    // "aurora" here although its Latin name would come after.
    EXPECT_EQ(order, (QStringList{"default", "cinder", "aurora", "zephyr"}));
    install(QStringLiteral("maple"), QStringLiteral("Maple"));
    order.clear();
    for (const ThemeRecord &record : view().grid().records())
        order.append(record.id());
    EXPECT_EQ(order, (QStringList{"default", "cinder", "aurora", "maple", "zephyr"})) << "a new card lands in its place";

    ThemeGalleryCard *cinder = card(QStringLiteral("cinder"));
    ASSERT_NE(cinder, nullptr);
    EXPECT_EQ(shownLines(*cinder).first, QString::fromUtf8("余烬"));
    EXPECT_EQ(shownLines(*card(QStringLiteral("default"))).first, QString::fromUtf8("默认主题"));
    EXPECT_EQ(shownLines(*card(QStringLiteral("maple"))).first, QStringLiteral("Maple"));
    // The shipped theme's package renamed by its user: the user's name stands.
    dialogs.answers.push_back(true); // replace the installed one
    install(QStringLiteral("cinder"), QStringLiteral("My Cinder"), QStringLiteral("2.0.0"));
    // The card is looked up again because the replacement may have given the theme a new one. The
    // id is still the shipped one, so it is the changed name alone that turns the translation off.
    EXPECT_EQ(shownLines(*card(QStringLiteral("cinder"))).first, QStringLiteral("My Cinder"));
}

// Themes to install, by id and written name, and the cards as laid out in each interface
// language, each as "<name drawn>/<id>".
struct GalleryOrderCase {
    // Becomes the end of the test's name, for which googletest takes only letters, digits and
    // underscores, with no two rows alike.
    const char *name;
    // Listed in the order of installation, which differs from both expected orders.
    std::vector<std::pair<const char *, const char *>> themes;
    // The first entry is the Default Theme, which no row installs: it comes with the library.
    QStringList english;
    QStringList chinese;
};

// googletest finds this by its name and argument types and prints the row's name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const GalleryOrderCase &row, std::ostream *out)
{
    *out << row.name;
}

// Joins the gallery fixture with one row of themes and expected orders, and reads the order from
// where the cards stand on screen, not from the grid's records.
class ThemeGalleryOrder : public ThemeGalleryFlowsTest, public ::testing::WithParamInterface<GalleryOrderCase> {
protected:
    // The cards as a reader meets them: row by row, each row left to right.
    QStringList laidOutCards()
    {
        // Cards the grid has let go of are deleted first, so that none of them is counted or read.
        settle();
        ThemeGalleryGrid &grid = view().grid();
        QList<ThemeGalleryCard *> cards = grid.cards();
        // Cards exist only for rows in view, so a window too short would silently drop names from
        // the order. The count makes that a failure of its own.
        EXPECT_EQ(cards.size(), grid.records().size()) << "not every card is in view";
        // Positions are taken relative to the grid, so they compare across cards whatever widget
        // holds them. The vertical place comes first in the pair: a card at y 0, x 300 is read
        // before one at y 120, x 0.
        const auto place = [&grid](const ThemeGalleryCard *card) {
            const QPoint at = card->mapTo(&grid, QPoint(0, 0));
            return std::pair(at.y(), at.x());
        };
        std::sort(cards.begin(), cards.end(), [&](const auto *a, const auto *b) { return place(a) < place(b); });
        QStringList shown;
        for (ThemeGalleryCard *card : cards) {
            EXPECT_TRUE(card->isVisible()) << card->themeID().toStdString();
            shown.append(shownLines(*card).first + QLatin1Char('/') + card->themeID());
        }
        return shown;
    }
};

// The Default Theme leads; the others follow by the names their cards show as the interface
// language sorts them, and an open gallery reorders when the language changes.
TEST_P(ThemeGalleryOrder, CardsStandByTheNamesTheyShow)
{
    const GalleryOrderCase &row = GetParam();
    testing::ScopedLanguage language(AppLanguage::en);
    makePanel(false); // a gallery that hears of this language's changes
    // Tall enough for every row to be in view.
    panel->window()->resize(ThemeGalleryPanel::kDefaultSize.width(), 1400);
    for (const auto &[id, name] : row.themes)
        install(QString::fromLatin1(id), QString::fromUtf8(name));
    // With a single column the left-to-right half of the reading order would not be tested, so the
    // default width has to give two.
    ASSERT_EQ(view().grid().columnCount(), 2);

    EXPECT_EQ(laidOutCards(), row.english);
    language.set(AppLanguage::zhHans);
    EXPECT_EQ(laidOutCards(), row.chinese);
    // Switching back shows that the order follows the language both ways and keeps no trace of the
    // Chinese one.
    language.set(AppLanguage::en);
    EXPECT_EQ(laidOutCards(), row.english);
}

// Each row gives one test, such as
// Names/ThemeGalleryOrder.CardsStandByTheNamesTheyShow/ShippedThemes. In the second row "cinder"
// and "ember" both read 余烬 in Chinese and fall back to their ids, c before e; in English only
// "ember" still reads so and stands last. Digit runs compare as numbers, so ink-2 comes before
// ink-10 and "Theme 2" before "Theme 10".
INSTANTIATE_TEST_SUITE_P(
    Names, ThemeGalleryOrder,
    ::testing::Values(
        // The shipped themes' Chinese names read by pinyin: jue, shi, shuang, yu.
        GalleryOrderCase{"ShippedThemes",
                         {{"graphite", "Graphite"}, {"cinder", "Cinder"}, {"aurora", "Aurora"}, {"frost", "Frost"},
                          {"fern", "Fern"}},
                         {"Default Theme/default", "Aurora/aurora", "Cinder/cinder", "Fern/fern", "Frost/frost",
                          "Graphite/graphite"},
                         {"默认主题/default", "蕨绿/fern", "石墨/graphite", "霜白/frost", "余烬/cinder",
                          "Aurora/aurora"}},
        // A written name that one language's shipped name matches; equal names by id, digit runs
        // by value.
        GalleryOrderCase{"SameNamesById",
                         {{"ink-10", "Ink"}, {"ember", "余烬"}, {"cinder", "Cinder"}, {"ink-2", "Ink"}},
                         {"Default Theme/default", "Cinder/cinder", "Ink/ink-2", "Ink/ink-10", "余烬/ember"},
                         {"默认主题/default", "余烬/cinder", "余烬/ember", "Ink/ink-2", "Ink/ink-10"}},
        GalleryOrderCase{"DigitsByValueLettersWithoutCase",
                         {{"theme-a", "Theme 10"}, {"theme-b", "Theme 2"}, {"d", "Banana"}, {"c", "apple"}},
                         {"Default Theme/default", "apple/c", "Banana/d", "Theme 2/theme-b", "Theme 10/theme-a"},
                         {"默认主题/default", "apple/c", "Banana/d", "Theme 2/theme-b", "Theme 10/theme-a"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ThemeGalleryFlowsTest, CardNamesAreOneBoundedLineAndNoneCanPassForTheDefaultTheme)
{
    struct Case {
        const char *id;
        QString name;
        // Whether the author line must end with the theme's id, the mark that tells a lookalike
        // from the real Default Theme.
        bool showsID;
    };
    // The first three names are far too long in different ways: 20,000 marks stacked on one
    // letter, 20,000 wide letters, and 4,000 short lines, also 20,000 characters. The others try
    // to look like the default theme's name, or only come near it.
    const Case cases[] = {
        {"marks", QStringLiteral("Z") + QString(20000, QChar(0x0301)), false},
        {"wide", QString(20000, QLatin1Char('W')), false},
        {"lines", QStringLiteral("line\n").repeated(4000), false},
        // Stored backwards behind a right-to-left override, it would draw as "Default Theme".
        {"override", QStringLiteral("\u202EemehT tluafeD"), false},
        {"isolate", QStringLiteral("\u2067Default Theme\u2069"), true},
        {"zero-width", QStringLiteral("Default\u200B Theme\uFEFF"), true},
        {"same", QStringLiteral("Default Theme"), true},
        {"capitals", QStringLiteral("DEFAULT  THEME"), true},
        // Letters of other alphabets drawn like the Latin ones.
        {"cyrillic", QStringLiteral("D\u0435f\u0430ult Th\u0435m\u0435"), true},
        {"greek-capitals", QStringLiteral("D\u0395F\u0391ULT \u03A4\u0397\u0395\u039C\u0395"), true},
        {"greek-small", QStringLiteral("Def\u03B1ult \u03A4heme"), true},
        {"full-width", QStringLiteral("\uFF24\uFF45\uFF46\uFF41\uFF55\uFF4C\uFF54 \uFF34\uFF48\uFF45\uFF4D\uFF45"), true},
        {"mixed", QStringLiteral("\uFF24\u0435fau1t \u0422h\u0435m\u0435"), true},
        // Names that only resemble it stay as they are.
        {"plain", QStringLiteral("Midnight"), false},
        {"near", QStringLiteral("Default Themes"), false},
        {"accented", QStringLiteral("D\u0113fault Theme"), false},
    };
    for (const Case &c : cases)
        install(QString::fromLatin1(c.id), c.name);
    // The grid makes cards for the rows in view only.
    const auto revealed = [this](const QString &id) {
        // Scrolls the card into view and lets the event loop run so that the grid can make it. The
        // pointer is good only until the next reveal, which may scroll this card away.
        view().grid().reveal(id);
        QCoreApplication::processEvents();
        return card(id);
    };
    ThemeGalleryCard *defaultCard = revealed(QStringLiteral("default"));
    ASSERT_NE(defaultCard, nullptr);
    // Copied as text, since the default card itself may be gone once another card is revealed.
    const std::pair<QString, QString> defaultLines = shownLines(*defaultCard);
    ASSERT_EQ(defaultLines.first, "Default Theme");

    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ThemeGalleryCard *shown = revealed(QString::fromLatin1(c.id));
        ASSERT_NE(shown, nullptr);
        const auto [name, author] = shownLines(*shown);
        const auto *label = shown->findChild<QLabel *>(QStringLiteral("theme-gallery-card-name"));
        // The size counts UTF-16 units, so the stack of combining marks is cut as well, although
        // it draws as a single letter.
        EXPECT_LE(name.size(), themeGalleryCardName::kMaximumShownCodeUnits);
        EXPECT_FALSE(name.contains(QLatin1Char('\n')));
        // One line of text plus the label's margins, with two pixels to spare; a name that kept
        // its line breaks would ask for more height.
        EXPECT_LE(label->sizeHint().height(), label->fontMetrics().height() + 2 * label->margin() + 2);
        EXPECT_LE(label->geometry().right(), shown->width());
        // The text itself must fit the label, so a long name has been shortened and is not just
        // clipped at the edge.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(name), label->contentsRect().width());
        // Name and author are compared together because a name may well read "Default Theme"; the
        // author line then has to make the difference.
        EXPECT_NE(std::pair(name, author), defaultLines);
        // Checked both ways: the card of "same" must end its author line with " · same", and the
        // card of "plain" must not show its id there.
        EXPECT_EQ(author.endsWith(QStringLiteral(" · ") + QString::fromLatin1(c.id)), c.showsID) << author.toStdString();
        EXPECT_FALSE(name.contains(QChar(0x202E)) || name.contains(QChar(0x200B)) || name.contains(QChar(0x2067)));
    }
}

TEST_F(ThemeGalleryFlowsTest, ReplacingAnInstalledThemeAsksWithNameAndVersionFirst)
{
    testing::ScopedLanguage language{AppLanguage::en};
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    // Taken after the first install and before the question, so that the comparison below covers
    // the bytes of the theme already installed.
    const QMap<QString, QByteArray> before = folderContents();
    const QString newer = package(QStringLiteral("ink"), QStringLiteral("Ink Two"), QStringLiteral("2.0.0"));

    dialogs.answers = {false};
    EXPECT_EQ(installFile(newer), std::nullopt);
    // Matched by id: both themes are named, the installed one first.
    EXPECT_EQ(dialogs.questions, QStringList{"A theme with the same ID is already installed. Replace it?|"
                                             "Installed: Ink  1.0.0\nReplacing it: Ink Two  2.0.0|Replace|Cancel"});
    EXPECT_EQ(folderContents(), before);
    // The install helper cleared the selection, and a declined replacement must not set it again.
    EXPECT_EQ(playback().state().selectedID, std::nullopt);

    dialogs.answers = {true};
    EXPECT_EQ(installFile(newer), "ink");
    EXPECT_EQ(installed(QStringLiteral("ink"))->definition.version, "2.0.0");
    EXPECT_EQ(playback().state().selectedID, "ink");
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(ThemeGalleryFlowsTest, TheThemeInstalledIsTheOneTheQuestionNamedEvenWhenTheFileChangesMeanwhile)
{
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    // A file name of its own, so that the callback below can overwrite exactly the package being
    // installed.
    const QString file = package(QStringLiteral("ink"), QStringLiteral("Ink Two"), QStringLiteral("2.0.0"), "swap.tlvtheme");
    // While the question is open the file becomes another theme, one nobody was asked about.
    dialogs.whileAsking = [&] {
        package(QStringLiteral("ink"), QStringLiteral("Intruder"), QStringLiteral("9.9.0"), "swap.tlvtheme");
    };
    dialogs.answers = {true};
    EXPECT_EQ(installFile(file), "ink");
    // The id is "ink" in both packages and proves nothing. Name and version do: 2.0.0 instead of
    // 9.9.0 means that what was read before the question is what gets installed.
    EXPECT_EQ(installed(QStringLiteral("ink"))->definition.name, "Ink Two");
    EXPECT_EQ(installed(QStringLiteral("ink"))->definition.version, "2.0.0");
}

TEST_F(ThemeGalleryFlowsTest, RefusedPackagesAlertWithTheirSentenceAndChangeNothing)
{
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    // Something has to be playing, or the check that a refusal leaves the preview alone would
    // compare two idle states. The clock does not move after the state is copied, so the two must
    // be exactly equal.
    view().selectCard(QStringLiteral("ink"));
    clock.advance(100ms);
    const ThemeGalleryPlaybackState playing = playback().state();
    ASSERT_EQ(playing.playingID, "ink");
    const QMap<QString, QByteArray> before = folderContents();

    const QString garbage = packages.filePath(QStringLiteral("garbage.tlvtheme"));
    testing::WaveFileBytes::write(garbage, "PK but not really");
    const QString full = package(QStringLiteral("whole"), QStringLiteral("Whole"), QStringLiteral("1.0.0"));
    const QString truncated = packages.filePath(QStringLiteral("truncated.tlvtheme"));
    // A zip archive keeps its directory at the end, so the first half alone has entries but no
    // directory to find them by.
    testing::WaveFileBytes::write(truncated, testing::readFileBytes(full).left(int(QFileInfo(full).size() / 2)));
    // A package whose entries climb out of the folder they would be unpacked to.
    const QString climbing = packages.filePath(QStringLiteral("climbing.tlvtheme"));
    {
        QuaZip zip(climbing);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        // The manifest is a valid one, so the path of the second entry is the only reason left to
        // refuse this package.
        for (const auto &[entry, bytes] : {std::pair{QStringLiteral("manifest.json"), testing::readFileBytes(
                                                         testing::sourceDir() + QStringLiteral("/resources/Themes/default/manifest.json"))},
                                           std::pair{QStringLiteral("../../evil.sh"), QByteArray("#!/bin/sh\n")}}) {
            QuaZipFile file(&zip);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry)));
            file.write(bytes);
            file.close();
        }
        zip.close();
    }
    // 256 MiB of zeros behind a manifest that says it holds 1,000 bytes.
    const QString bomb = packages.filePath(QStringLiteral("bomb.tlvtheme"));
    // 256 shifted left by 20 is 268,435,456 bytes of real content against a declared size of
    // 1,000.
    testing::writeBombArchive(bomb, QStringLiteral("manifest.json"), qint64(256) << 20, 1000);
    // Where the sentence is empty the wording is left open; the loop then asks only for exactly
    // one alert with some text. The package with the id "default" has a higher version, 9.0.0, and
    // is refused all the same.
    const QList<std::pair<QString, QString>> cases{
        {climbing, "Theme package contains an unsafe path."},
        {package(QStringLiteral("default"), QStringLiteral("Default"), QStringLiteral("9.0.0"), "default.tlvtheme"),
         "Default Theme cannot be replaced."},
        {garbage, "Theme package could not be opened."},
        {truncated, ""},
        {bomb, ""},
        {packages.filePath(QStringLiteral("missing.tlvtheme")), ""},
    };
    // Measured and printed for whoever reads the log, with no limit that would fail the test on a
    // slow machine.
    qint64 slowestRefusalMs = 0;
    for (const auto &[file, sentence] : cases) {
        SCOPED_TRACE(file.toStdString());
        dialogs.errors.clear();
        QElapsedTimer refusal;
        refusal.start();
        EXPECT_EQ(installFile(file), std::nullopt);
        slowestRefusalMs = std::max(slowestRefusalMs, refusal.elapsed());
        // An ASSERT, as the lines below read the first alert. The list is emptied for each case,
        // so one entry means one alert per refusal.
        ASSERT_EQ(dialogs.errors.size(), 1);
        if (!sentence.isEmpty()) {
            EXPECT_EQ(dialogs.errors[0], sentence);
        }
        EXPECT_FALSE(dialogs.errors[0].isEmpty());
        // The refusal has to come before any question: nobody should be asked to replace a theme
        // with a package that cannot be installed.
        EXPECT_TRUE(dialogs.questions.isEmpty());
        EXPECT_EQ(playback().state(), playing);
        EXPECT_EQ(folderContents(), before);
    }
    // This is the place the climbing entry would reach if it were unpacked in the themes folder.
    EXPECT_FALSE(QFile::exists(QDir(themesFolder()).filePath(QStringLiteral("../../evil.sh"))));
    std::printf("slowest refusal: %lld ms\n", static_cast<long long>(slowestRefusalMs));
}

TEST_F(ThemeGalleryFlowsTest, RemovingAsksThenDeletesTheFileAndTheCard)
{
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    const QString file = QDir(themesFolder()).filePath(QStringLiteral("ink.tlvtheme"));
    ASSERT_TRUE(QFile::exists(file));
    ThemeGalleryCard *ink = card(QStringLiteral("ink"));
    ASSERT_NE(ink, nullptr);
    ASSERT_NE(ink->removeButton(), nullptr);
    // The Default Theme's card has no remove button at all, not merely a disabled one.
    EXPECT_EQ(card(QStringLiteral("default"))->removeButton(), nullptr);
    view().selectCard(QStringLiteral("ink"));

    dialogs.answers = {false};
    ink->removeButton()->click();
    EXPECT_EQ(dialogs.questions, QStringList{"theme.remove.title|Ink|theme.remove.action|common.cancel"});
    EXPECT_TRUE(QFile::exists(file));
    // Declining leaves the preview running; it ends only with a removal that succeeds.
    EXPECT_EQ(playback().state().playingID, "ink");

    // A folder that refuses the removal: an alert, and the card stays.
    files.isReadOnly = true;
    dialogs.answers = {true};
    ink->removeButton()->click();
    EXPECT_EQ(dialogs.errors, QStringList{"Permission denied"});
    EXPECT_TRUE(QFile::exists(file));
    // A card already given up for deletion would be gone after this, so finding it below means
    // that the gallery really kept it.
    settle();
    EXPECT_NE(card(QStringLiteral("ink")), nullptr);

    files.isReadOnly = false;
    dialogs.answers = {true};
    // The card is fetched again instead of using the earlier pointer, as the grid may have rebuilt
    // it after the failed removal.
    card(QStringLiteral("ink"))->removeButton()->click();
    EXPECT_FALSE(QFile::exists(file));
    settle();
    EXPECT_EQ(view().grid().cardFor(QStringLiteral("ink")), nullptr);
    // A default-made state has nothing selected and nothing playing: the removed theme was both.
    EXPECT_EQ(playback().state(), ThemeGalleryPlaybackState{});
}

TEST_F(ThemeGalleryFlowsTest, ApplyMovesTheAppliedButtonAndLeavesThePreviewAlone)
{
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    // The preview plays on one card while the other one is applied, so a mix-up of the two
    // selections would show in the last check.
    view().selectCard(QStringLiteral("default"));
    card(QStringLiteral("ink"))->applyButton().click();
    EXPECT_EQ(store.selectedThemeID(), "ink");
    EXPECT_EQ(card(QStringLiteral("ink"))->applyButton().text(), "theme.applied");
    EXPECT_FALSE(card(QStringLiteral("ink"))->applyButton().isEnabled());
    EXPECT_EQ(card(QStringLiteral("default"))->applyButton().text(), "theme.apply");
    EXPECT_TRUE(card(QStringLiteral("default"))->applyButton().isEnabled());
    EXPECT_EQ(playback().state().playingID, "default");
}

TEST_F(ThemeGalleryFlowsTest, LeavingTheWindowStopsThePreviewAndClosingClearsTheSelection)
{
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    panel->present();
    // The ways of leaving the window short of closing it. Events made by hand go through
    // sendEvent, which delivers them before it returns, so the effect can be checked on the next
    // line.
    const std::vector<std::pair<const char *, std::function<void()>>> leaves{
        {"deactivation", [&] { QEvent event(QEvent::WindowDeactivate); QCoreApplication::sendEvent(panel->window(), &event); }},
        {"minimise",
         [&] {
             panel->window()->setWindowState(Qt::WindowMinimized);
             // Carries the old state, so the gallery sees a change from normal to minimised
             // whatever the desktop itself reports.
             QWindowStateChangeEvent event(Qt::WindowNoState);
             QCoreApplication::sendEvent(panel->window(), &event);
         }},
        {"hide", [&] { panel->window()->hide(); }},
    };
    for (const auto &[name, leave] : leaves) {
        SCOPED_TRACE(name);
        panel->present();
        // Undoes the minimising of an earlier round, so that each way of leaving starts from a
        // normal window.
        panel->window()->setWindowState(Qt::WindowNoState);
        view().selectCard(QStringLiteral("ink"));
        clock.advance(50ms);
        ASSERT_EQ(playback().state().playingID, "ink");
        const int generation = panel->model().animationStopGeneration;
        leave();
        // Greater, not greater by one: leaving once may reach the gallery as more than one event,
        // each of which may stop the animations.
        EXPECT_GT(panel->model().animationStopGeneration, generation);
        // Leaving stops the preview but keeps the card selected; only closing the window, below,
        // clears both.
        EXPECT_EQ(playback().state().selectedID, "ink");
        EXPECT_EQ(playback().state().playingID, std::nullopt);
        EXPECT_FALSE(card(QStringLiteral("ink"))->fields().isPlaying);
        // Coming back does not play again.
        panel->present();
        EXPECT_EQ(playback().state().playingID, std::nullopt);
    }

    view().selectCard(QStringLiteral("ink"));
    panel->window()->close();
    EXPECT_EQ(playback().state(), ThemeGalleryPlaybackState{});
    EXPECT_FALSE(panel->window()->isVisible());
    // The same window and view come back, and the size was kept.
    EXPECT_FALSE(preferences.value(QStringLiteral("ThemeGallery")).toString().isEmpty());
    panel->present();
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(playback().state(), ThemeGalleryPlaybackState{});
}

TEST_F(ThemeGalleryFlowsTest, RefreshRequestsSelectAndPlayButNeverRestartAPlayingPreview)
{
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    panel->revealTheme(QStringLiteral("ink"));
    EXPECT_EQ(panel->model().externalRefresh.requestedThemeID, "ink");
    ASSERT_EQ(playback().state().playingID, "ink");
    clock.advance(0ms);
    clock.advance(600ms); // transcribing by now
    ASSERT_EQ(playback().state().phase, CapsuleLook::Kind::transcribing);
    const int generation = panel->model().externalRefresh.generation;
    panel->revealTheme(QStringLiteral("ink"));
    // A repeated request for the same theme still counts as a new one, so the generation goes up
    // by one; the phase on the next line shows that the running preview was not started over.
    EXPECT_EQ(panel->model().externalRefresh.generation, generation + 1);
    EXPECT_EQ(playback().state().phase, CapsuleLook::Kind::transcribing);
    EXPECT_TRUE(card(QStringLiteral("ink"))->fields().isSelected);
    EXPECT_TRUE(panel->window()->isVisible());
}

TEST_F(ThemeGalleryFlowsTest, WithReduceMotionEveryRouteOnlySelects)
{
    // The fixture's own panel allows motion, so it is replaced before anything is installed.
    makePanel(true);
    dialogs.chosenPackage = package(QStringLiteral("ink"), QStringLiteral("Ink"), QStringLiteral("1.0.0"));
    view().importPackage();
    // The three values are the selected theme, the playing theme and the phase. The import, the
    // click and the reveal below each have to move the first and leave the second empty.
    EXPECT_EQ(playback().state(), (ThemeGalleryPlaybackState{"ink", std::nullopt, CapsuleLook::Kind::recording}));
    view().selectCard(QStringLiteral("default"));
    EXPECT_EQ(playback().state().playingID, std::nullopt);
    panel->revealTheme(QStringLiteral("ink"));
    EXPECT_EQ(playback().state(), (ThemeGalleryPlaybackState{"ink", std::nullopt, CapsuleLook::Kind::recording}));
    EXPECT_TRUE(card(QStringLiteral("ink"))->fields().isSelected);
}

TEST_F(ThemeGalleryFlowsTest, ReduceMotionTurnedOnStopsAPlayingPreviewAndTurnedOffRestartsNothing)
{
    auto switched = std::make_unique<testing::SwitchedMotionPreferences>();
    // Taken before ownership moves to the fixture. The object lives in the fixture's motion
    // member, so the reference is good until another panel is made.
    testing::SwitchedMotionPreferences &desktop = *switched;
    makePanel(std::move(switched));
    install(QStringLiteral("ink"), QStringLiteral("Ink"));
    view().selectCard(QStringLiteral("ink"));
    clock.advance(0ms);
    clock.advance(600ms); // transcribing by now: progress and duration are set
    ASSERT_EQ(playback().state().phase, CapsuleLook::Kind::transcribing);
    // Checked first, because the zeros expected after the switch would mean nothing if these
    // values had never been set.
    ASSERT_GT(playback().audioDuration(), 0);

    desktop.setReduceMotion(true);
    EXPECT_EQ(playback().state(), (ThemeGalleryPlaybackState{"ink", std::nullopt, CapsuleLook::Kind::recording}));
    EXPECT_EQ(playback().transcriptionProgress(), 0);
    EXPECT_EQ(playback().audioDuration(), 0);
    EXPECT_TRUE(card(QStringLiteral("ink"))->fields().isSelected);
    EXPECT_FALSE(card(QStringLiteral("ink"))->fields().isPlaying);
    clock.advance(5s); // the cancelled run writes nothing
    EXPECT_EQ(playback().state(), (ThemeGalleryPlaybackState{"ink", std::nullopt, CapsuleLook::Kind::recording}));
    // A click now only selects.
    view().selectCard(QStringLiteral("default"));
    EXPECT_EQ(playback().state(), (ThemeGalleryPlaybackState{"default", std::nullopt, CapsuleLook::Kind::recording}));

    // Allowing motion again starts nothing by itself; only the next click plays.
    desktop.setReduceMotion(false);
    EXPECT_EQ(playback().state().playingID, std::nullopt);
    view().selectCard(QStringLiteral("ink"));
    EXPECT_EQ(playback().state().playingID, "ink");
}

TEST_F(ThemeGalleryFlowsTest, AnOpenedPackageLandsOnItsCardInTheGalleryBroughtForward)
{
    panel->installThemePackage(package(QStringLiteral("ink"), QStringLiteral("Ink"), QStringLiteral("1.0.0")));
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_EQ(panel->model().externalRefresh.requestedThemeID, "ink");
    EXPECT_EQ(playback().state().selectedID, "ink");
    ASSERT_NE(card(QStringLiteral("ink")), nullptr);
    EXPECT_TRUE(card(QStringLiteral("ink"))->fields().isSelected);
}

TEST_F(ThemeGalleryFlowsTest, AHundredThemesMakeCardsOnlyForTheRowsInView)
{
    for (int index = 0; index < 100; ++index) {
        // Padded to three digits, theme-000 to theme-099, so that the order of the names is also
        // the order of the numbers.
        const QString id = QStringLiteral("theme-%1").arg(index, 3, 10, QLatin1Char('0'));
        // Records go straight into the store as copies of the default one with another id and
        // name, which spares writing and reading a hundred packages.
        ThemeRecord record = store.themes().constFirst();
        record.definition.id = id;
        record.definition.name = id;
        store.installTheme(record, false);
    }
    panel->present();
    settle();
    ThemeGalleryGrid &grid = view().grid();
    ASSERT_EQ(grid.records().size(), 101);
    EXPECT_EQ(grid.columnCount(), 2);
    const qsizetype shown = grid.cards().size();
    EXPECT_GT(shown, 0);
    // A screenful: the rows the viewport shows, one of them maybe in part.
    const int rowsInView = grid.viewport()->height() / grid.cards().constFirst()->height() + 2;
    EXPECT_LE(shown, rowsInView * grid.columnCount());
    const QString last = grid.records().constLast().id();
    grid.reveal(last);
    settle();
    EXPECT_NE(grid.cardFor(last), nullptr);
    // Asked of the grid directly, since the fixture's card() would report the missing card as a
    // failure. Scrolling to the end has to release the first cards as well as make the last ones.
    EXPECT_EQ(grid.cardFor(QStringLiteral("default")), nullptr) << grid.verticalScrollBar()->value();
    EXPECT_LE(grid.cards().size(), rowsInView * grid.columnCount());
}

} // namespace
} // namespace talvenor

namespace talvenor {
namespace {

// Answers the file dialog that the next call runs, once it is up: `answer` reads and closes it.
void answerNextFileDialog(std::function<void(QFileDialog &)> answer)
{
    // The dialog blocks its caller in an event loop of its own, and the timer ticks inside that
    // loop. Call this right before the dialog is opened, once for each dialog.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        // Ticks that come before the file dialog is up find no such widget and just wait for the
        // next one.
        if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
            poll->stop();
            // The timer cannot be deleted outright inside its own signal. Its connection also owns
            // the answer, which has to live until the call below has returned.
            poll->deleteLater();
            answer(*dialog);
        }
    });
    poll->start(20);
}

// The editor's and the gallery's alerts (the discard and quit questions, the errors) carry the
// program's icon, not the toolkit's stock question or exclamation mark.
TEST(WidgetThemeDialogs, AlertsCarryTheProgramsIcon)
{
    testing::ScopedLanguage language{AppLanguage::en};
    const QColor iconColour(30, 160, 90);
    // A plain square of one colour, so a single pixel from the middle is enough to recognise the
    // icon at any size it is drawn in.
    QPixmap square(64, 64);
    square.fill(iconColour);
    // The window icon belongs to the whole application, so it is put back for the tests that
    // follow.
    const QIcon before = QApplication::windowIcon();
    QApplication::setWindowIcon(QIcon(square));
    QString packageFolder;
    WidgetThemeDialogs dialogs(packageFolder);
    QList<QColor> shownIcons;
    QList<QMessageBox::Icon> stockIcons;
    // The same polling as for file dialogs, here for message boxes. The timer pointer is captured
    // by value because the local is gone when the timer fires; the lists are captured by reference
    // and have to outlive the box.
    const auto answerNextBox = [&] {
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                poll->stop();
                poll->deleteLater();
                const QImage icon = box->iconPixmap().toImage();
                // Only the first box is saved as a picture, for people to look at; no check reads
                // it.
                if (shownIcons.isEmpty()) {
                    const QString folder = QDir(testing::buildDir()).filePath(QStringLiteral("screenshots"));
                    QDir().mkpath(folder);
                    box->grab().save(QDir(folder).filePath(QStringLiteral("theme-editor-alert-with-program-icon.png")));
                }
                // A box without a picture records an invalid colour, which fails the comparison
                // below instead of reading a pixel from an empty image.
                shownIcons.append(icon.isNull() ? QColor() : icon.pixelColor(icon.width() / 2, icon.height() / 2));
                stockIcons.append(box->icon());
                // Closes the box so that the blocked call returns; which answer it gives does not
                // matter here.
                box->reject();
            }
        });
        poll->start(20);
    };
    answerNextBox();
    dialogs.confirm(QStringLiteral("Discard the changes?"), {}, QStringLiteral("Discard"), QStringLiteral("Cancel"));
    answerNextBox();
    dialogs.ask(QStringLiteral("Save before quitting?"), {}, {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")});
    answerNextBox();
    dialogs.showError(QStringLiteral("The file could not be read."));
    QApplication::setWindowIcon(before);
    // The icon is already restored at this point, so leaving the test here does no harm. A box
    // that was missed would otherwise make the loop read past the end of the lists.
    ASSERT_EQ(shownIcons.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Compared as plain red, green and blue values, so the way the pixmap stores its pixels
        // makes no difference.
        EXPECT_EQ(shownIcons[i].rgb(), iconColour.rgb()) << i;
        EXPECT_EQ(stockIcons[i], QMessageBox::NoIcon) << i;
    }
}

// The gallery's Import opens where the editor's last Export went (both dialogs share the folder);
// a dialog before any package was chosen opens where Qt chooses.
TEST(WidgetThemeDialogs, TheImportDialogOpensWhereTheLastExportWent)
{
    testing::ScopedLanguage language{AppLanguage::en};
    QTemporaryDir exports;
    // One string handed to both dialog objects is the only link between them, and it starts empty
    // as no package has been chosen yet.
    QString packageFolder;
    WidgetThemeDialogs editorDialogs(packageFolder);
    WidgetThemeDialogs galleryDialogs(packageFolder);

    answerNextFileDialog([&](QFileDialog &dialog) {
        dialog.selectFile(exports.filePath(QStringLiteral("ink.tlvtheme")));
        // The call is virtual, so going through the base class still runs the file dialog's own
        // accept and hands back the chosen file.
        static_cast<QDialog &>(dialog).accept(); // the file dialog keeps its own accept() to itself
    });
    ASSERT_EQ(editorDialogs.chooseExportLocation(QStringLiteral("ink.tlvtheme")), exports.filePath(QStringLiteral("ink.tlvtheme")));

    QString shown;
    answerNextFileDialog([&](QFileDialog &dialog) {
        // Read before the dialog is rejected, while it still shows the folder it opened in. The
        // cancelled choice itself yields nothing, so this is what the test has to go by.
        shown = dialog.directory().absolutePath();
        dialog.reject();
    });
    EXPECT_EQ(galleryDialogs.chooseThemePackage(), std::nullopt);
    EXPECT_EQ(shown, QDir(exports.path()).absolutePath());
}

} // namespace
} // namespace talvenor
