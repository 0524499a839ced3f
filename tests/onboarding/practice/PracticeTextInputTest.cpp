/*
 * Drives the practice text field in a real window and checks what a user would notice: who holds
 * the keyboard focus, what becomes of the text and the selection, what a paste lets in, and which
 * pixels are drawn. The focus, text and paste tests share one small page with a rival line edit,
 * whose window has to be shown and active before focus can be asserted. The drawing test builds
 * its own window and reads colours back from a grabbed image. A last test covers the list of
 * preset translation targets.
 */
#include "onboarding/practice/OnboardingPracticeTextInput.h"
#include "postprocess/TranslationTargetEditorState.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QVBoxLayout>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace talvenor {
namespace {

// A page with the practice field and another field the user can move to.
class PracticeFieldPage {
public:
    PracticeFieldPage()
    {
        // Adding the widgets to this layout makes the window their parent, so it deletes them; the
        // raw pointers below must not be deleted by a test.
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(other);
        layout->addWidget(field);
        window.resize(320, 160);
    }

    // False when the window does not become active in time. Tests assert on it because hasFocus()
    // is true only inside the active window.
    bool showAndActivate()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }

    QWidget window;
    QLineEdit *other = new QLineEdit;
    OnboardingPracticeTextInput *field = new OnboardingPracticeTextInput;
};

TEST(PracticeTextInputFocusTest, TakesTheFocusWhenFirstShown)
{
    PracticeFieldPage page;
    // A new field already has a request outstanding, although setFocusRequest() has not been
    // called.
    EXPECT_TRUE(page.field->hasPendingFocus()) << "the first request waits for the window";
    ASSERT_TRUE(page.showAndActivate());
    EXPECT_TRUE(page.field->hasFocus());
    EXPECT_FALSE(page.field->hasPendingFocus());
}

TEST(PracticeTextInputFocusTest, EachNewRequestAsksOnceAndARepeatNeverStealsTheFocusBack)
{
    PracticeFieldPage page;
    page.field->setFocusRequest(1);
    ASSERT_TRUE(page.showAndActivate());
    ASSERT_TRUE(page.field->hasFocus());

    page.other->setFocus();
    ASSERT_TRUE(page.other->hasFocus());
    // Requests are told apart by number: 1 was served when the window appeared, so a second 1 does
    // nothing, while 2 below takes the focus.
    page.field->setFocusRequest(1); // an update with the same request
    EXPECT_TRUE(page.other->hasFocus());

    page.field->setFocusRequest(2);
    EXPECT_TRUE(page.field->hasFocus());
}

TEST(PracticeTextInputFocusTest, ARequestMadeOffScreenWaitsUntilTheFieldIsShown)
{
    PracticeFieldPage page;
    ASSERT_TRUE(page.showAndActivate());
    // Focus moves away before the hide, so that hiding the field does not itself shift it and blur
    // the result.
    page.other->setFocus();
    page.field->hide();

    page.field->setFocusRequest(7);
    EXPECT_TRUE(page.field->hasPendingFocus());
    EXPECT_TRUE(page.other->hasFocus());

    page.field->show();
    EXPECT_TRUE(page.field->hasFocus());
    EXPECT_FALSE(page.field->hasPendingFocus());
}

class PracticeTextInputTextTest : public ::testing::Test {
protected:
    PracticeTextInputTextTest()
    {
        m_page.field->setFocusRequest(0);
        // A constructor cannot use ASSERT, so a window that fails to activate is reported here but
        // the test body still runs.
        EXPECT_TRUE(m_page.showAndActivate());
    }

    OnboardingPracticeTextInput &field() { return *m_page.field; }

    PracticeFieldPage m_page;
};

TEST_F(PracticeTextInputTextTest, ANewTextReplacesTheContentWithTheInsertionPointAtItsEnd)
{
    QSignalSpy edits(&field(), &OnboardingPracticeTextInput::textEdited);
    // Eight Chinese characters, a space and an emoji stored as a surrogate pair: 8 + 1 + 2 gives
    // an end position of 11, not 10.
    const QString result = QStringLiteral("今天下午三点开会 👍");

    field().setText(result);

    EXPECT_EQ(field().text(), result);
    EXPECT_EQ(field().textCursor().position(), result.size()) << "in UTF-16 units";
    EXPECT_FALSE(field().textCursor().hasSelection());
    EXPECT_EQ(edits.count(), 0) << "the model's own text is not reported back as an edit";
}

TEST_F(PracticeTextInputTextTest, AnEqualTextKeepsTheUsersSelection)
{
    field().setText(QStringLiteral("hello world"));
    QTextCursor selection = field().textCursor();
    // The plain move puts both anchor and position at 0; KeepAnchor then moves only the position,
    // which selects 0 to 5. textCursor() returns a copy, so the selection takes effect only
    // through setTextCursor().
    selection.setPosition(0);
    selection.setPosition(5, QTextCursor::KeepAnchor);
    field().setTextCursor(selection);

    field().setText(QStringLiteral("hello world"));

    EXPECT_EQ(field().textCursor().selectedText(), QStringLiteral("hello"));
}

TEST_F(PracticeTextInputTextTest, TypingIsReportedToTheModel)
{
    QSignalSpy edits(&field(), &OnboardingPracticeTextInput::textEdited);
    // This leaves the insertion point after "ab", which is why the typed keys make "abcd". Only
    // the last report is compared, as each key may send its own.
    field().setText(QStringLiteral("ab"));

    QTest::keyClicks(&field(), QStringLiteral("cd"));

    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.last().at(0).toString(), QStringLiteral("abcd"));
}

TEST_F(PracticeTextInputTextTest, ALongTextScrollsVerticallyToItsEndAndWrapsAtTheFieldsWidth)
{
    QStringList lines;
    for (int line = 0; line < 40; ++line)
        lines.append(QStringLiteral("line %1 with a few words that run on past the edge of a narrow field").arg(line));

    field().setText(lines.join(QLatin1Char('\n')));

    QScrollBar *vertical = field().verticalScrollBar();
    EXPECT_GT(vertical->maximum(), 0);
    EXPECT_EQ(vertical->value(), vertical->maximum()) << "the end is in view";
    EXPECT_EQ(field().horizontalScrollBar()->maximum(), 0);
    EXPECT_FALSE(field().horizontalScrollBar()->isVisible());

    // The last block is in view, so it is laid out whenever the field is drawn.
    const auto lastBlockLines = [this] {
        // Grabbing draws the field and so forces the layout. The count is of wrapped lines within
        // the last block, not of the 40 blocks.
        field().grab();
        return field().document()->lastBlock().layout()->lineCount();
    };
    const int linesBefore = lastBlockLines();
    ASSERT_GT(linesBefore, 1) << "wrapped, not scrolled sideways";
    m_page.window.resize(200, 160);
    // Delivers the pending resize work before the lines are counted again.
    QApplication::processEvents();
    EXPECT_GT(lastBlockLines(), linesBefore) << "rewrapped narrower";
    EXPECT_EQ(field().horizontalScrollBar()->maximum(), 0);
}

class PracticeTextInputPasteTest : public PracticeTextInputTextTest {
protected:
    void paste(QMimeData *data)
    {
        // The clipboard takes ownership of the data, so callers allocate it with new and never
        // delete it.
        QApplication::clipboard()->setMimeData(data);
        field().paste();
    }
};

TEST_F(PracticeTextInputPasteTest, StyledTextArrivesAsPlainText)
{
    auto *styled = new QMimeData;
    styled->setHtml(QStringLiteral("<b>Bold</b> <span style='color:red'>words</span>"));
    styled->setText(QStringLiteral("Bold words"));
    field().setText(QStringLiteral("> "));

    paste(styled);

    EXPECT_EQ(field().text(), QStringLiteral("> Bold words"));
    QTextCursor inside(field().document());
    // A cursor reports the format of the character before it. Position 4 follows "> Bo", so this
    // looks at the "o" of the word that was bold in the HTML.
    inside.setPosition(4);
    EXPECT_EQ(inside.charFormat().fontWeight(), QFont::Normal);
    EXPECT_FALSE(inside.charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

TEST_F(PracticeTextInputPasteTest, MarkupWithoutPlainTextIsConverted)
{
    auto *markupOnly = new QMimeData;
    markupOnly->setHtml(QStringLiteral("<p><i>Only</i> markup</p>"));

    // The field is still empty here, so the text afterwards comes from the markup alone.
    paste(markupOnly);

    EXPECT_EQ(field().text(), QStringLiteral("Only markup"));
}

TEST_F(PracticeTextInputPasteTest, AnImageIsNotPasted)
{
    auto *picture = new QMimeData;
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    picture->setImageData(image);
    field().setText(QStringLiteral("kept"));

    paste(picture);

    EXPECT_EQ(field().text(), QStringLiteral("kept"));
    // The clipboard still holds the picture at this point, so this asks about that same data.
    EXPECT_FALSE(field().canPaste());
}

// ---- What is drawn

// The leftmost column that holds a pixel close to `colour`, or -1.
int leftmostColumnOf(const QImage &image, QColor colour)
{
    // Columns form the outer loop, so the first match is the leftmost one whatever its row.
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor pixel = image.pixelColor(x, y);
            // The three channel differences are added up. For a target of (220, 0, 0), a pixel of
            // (225, 30, 30) differs by 65 and counts, white differs by 545, and the blue text
            // colour differs by 440, so the two colours cannot be confused.
            if (qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                    + qAbs(pixel.blue() - colour.blue()) < 90)
                return x;
        }
    }
    return -1;
}

TEST(PracticeTextInputDrawingTest, ThePlaceholderShowsOnlyWhileEmptyAlignedWithTheText)
{
    QWidget window;
    window.resize(300, 120);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new OnboardingPracticeTextInput;
    layout->addWidget(field);
    const QColor placeholder(220, 0, 0);
    const QColor text(0, 0, 220);
    field->setPlaceholder(QStringLiteral("Hold the key and speak"));
    field->setPlaceholderColor(placeholder);
    field->setTextColor(text);
    field->setHorizontalInset(24);
    window.setStyleSheet(QStringLiteral("background: white"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Only the field is grabbed, so columns count from its own left edge and can be compared with
    // the inset of 24.
    const QImage empty = field->grab().toImage();
    const int placeholderLeft = leftmostColumnOf(empty, placeholder);
    ASSERT_GE(placeholderLeft, 24) << "drawn inside the inset";
    EXPECT_LT(placeholderLeft, 24 + 4);

    // The same words as the placeholder, so both begin with the same glyph and their leftmost
    // columns can be compared exactly.
    field->setText(QStringLiteral("Hold the key and speak"));
    const QImage filled = field->grab().toImage();
    EXPECT_EQ(leftmostColumnOf(filled, placeholder), -1) << "no placeholder over text";
    EXPECT_EQ(leftmostColumnOf(filled, text), placeholderLeft);
    EXPECT_EQ(field->font().pointSizeF(), OnboardingPracticeTextInput::kFontPointSize);
}

TEST(TranslationTargetEditorStateTest, PresetTargetsAreTheTwelveNamedLanguages)
{
    const QList<TranslationTargetLanguage> &presets = TranslationTargetEditorState::presetTargets();
    ASSERT_EQ(presets.size(), 12);
    EXPECT_EQ(presets.first(), TranslationTargetLanguage::english);
    EXPECT_EQ(presets.last(), TranslationTargetLanguage::arabic);
    EXPECT_FALSE(presets.contains(TranslationTargetLanguage::custom));
    // Comparing addresses shows that both calls return a reference to one list, not to equal
    // copies.
    EXPECT_EQ(&presets, &TranslationTargetEditorState::presetTargets()) << "built once";
}

} // namespace
} // namespace talvenor
