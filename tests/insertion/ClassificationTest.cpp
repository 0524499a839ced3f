// Which accessible elements count as text targets: the ordered classification rules, the
// ancestor search, and the backend's refusal of password and disabled fields.

#include "FakeInsertionPlatform.h"
#include "insertion/EditableElementClassifier.h"
#include "insertion/SystemTextInsertionBackend.h"
#include "platform/TextInputInteractionClock.h"
#include "platform/AccessibilityService.h"
#include "platform/KeyboardSynthesizer.h"

#include <gtest/gtest.h>

using namespace talvenor;
using namespace talvenor::testing;
using namespace talvenor::editableElementClassifier;

namespace {

// Makes a fresh fake with only its role set, so a test states just the properties its rule depends
// on. Every call gives a separate object, which lets later checks compare results by pointer
// identity.
FakeElementPtr element(AccessibleRole role)
{
    return std::make_shared<FakeAccessibleElement>(role);
}

// One row of the rule table. The name also becomes the test's name through the lambda at the end
// of the instantiation, so it must be unique and hold only letters, digits and underscores, or
// GoogleTest rejects it.
struct RuleCase {
    const char *name;
    // A factory rather than a ready element: the fake is built when the test runs, not while the
    // parameter table is set up.
    std::function<FakeElementPtr()> make;
    bool isEditable;
};

class ClassificationRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ClassificationRules, DecideInOrder)
{
    // The role and subrole go in as separate arguments beside the element, taken straight from the
    // fake's fields so that they agree with it.
    const FakeElementPtr e = GetParam().make();
    EXPECT_EQ(classifyEditableElement(*e, e->m_role, e->m_subrole), GetParam().isEditable);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ClassificationRules,
    ::testing::Values(
        RuleCase{"secure_field_never",
                 [] {
                     // Two grounds for acceptance are present, the text field role and settable
                     // selected text, and each is enough in a row further down. The expected false
                     // therefore holds only while the secure subrole is checked before both.
                     auto e = element(AccessibleRole::textField);
                     e->m_subrole = AccessibleSubrole::secureTextField;
                     e->m_selectedTextSettable = true;
                     return e;
                 },
                 false},
        RuleCase{"text_field", [] { return element(AccessibleRole::textField); }, true},
        RuleCase{"text_area", [] { return element(AccessibleRole::textArea); }, true},
        RuleCase{"combo_box", [] { return element(AccessibleRole::comboBox); }, true},
        RuleCase{"search_subrole",
                 [] {
                     // The subrole is the only property set here, so it alone has to carry the
                     // result.
                     auto e = element(AccessibleRole::other);
                     e->m_subrole = AccessibleSubrole::searchField;
                     return e;
                 },
                 true},
        RuleCase{"unknown_role_with_text_range",
                 [] {
                     auto e = element(AccessibleRole::other);
                     e->m_hasTextRange = true;
                     return e;
                 },
                 true},
        RuleCase{"group_with_text_range_is_not_by_that_rule",
                 [] {
                     // Differs from the row above only in its role. A text range makes an element
                     // of role other editable but not a group; a group needs another ground, such
                     // as the editor class or the role description in the rows below.
                     auto e = element(AccessibleRole::group);
                     e->m_hasTextRange = true;
                     return e;
                 },
                 false},
        RuleCase{"web_area_with_settable_value",
                 [] {
                     auto e = element(AccessibleRole::webArea);
                     e->m_valueSettable = true;
                     return e;
                 },
                 true},
        RuleCase{"static_text_never_even_with_editor_class",
                 [] {
                     // Both the editor class and settable selected text would make an element of
                     // another role editable, as the group and cell rows show. The static text
                     // refusal must come before those rules to give false.
                     auto e = element(AccessibleRole::staticText);
                     e->m_classes = QStringList{"monaco-editor"};
                     e->m_selectedTextSettable = true;
                     return e;
                 },
                 false},
        RuleCase{"group_with_monaco_class_in_capitals",
                 [] {
                     auto e = element(AccessibleRole::group);
                     // The match sits in the middle of the list, in capitals, with text before and
                     // after it. Comparing whole names, minding case or looking only at the first
                     // class would each miss it.
                     e->m_classes = QStringList{"overflow-guard", "X-MONACO-EDITOR-wrapper", "focused"};
                     return e;
                 },
                 true},
        RuleCase{"group_with_unrelated_classes",
                 [] {
                     auto e = element(AccessibleRole::group);
                     // Having classes is no ground in itself; this keeps the class rule from
                     // accepting every group that names some.
                     e->m_classes = QStringList{"sidebar", "list"};
                     return e;
                 },
                 false},
        RuleCase{"role_description_text_entry",
                 [] {
                     auto e = element(AccessibleRole::group);
                     e->m_roleDescription = "Text Entry";
                     return e;
                 },
                 true},
        RuleCase{"selected_text_settable",
                 [] {
                     // Settable selected text is the only ground given, on a role that no other
                     // row accepts.
                     auto e = element(AccessibleRole::cell);
                     e->m_selectedTextSettable = true;
                     return e;
                 },
                 true},
        RuleCase{"plain_button", [] { return element(AccessibleRole::button); }, false}),
    [](const ::testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

// The chain runs upwards from label to group to web area to window. Nothing on it takes text at
// first, so the search gives null; once the web area's value is settable, the same chain yields
// the web area itself, not something beyond it.
TEST(EditableAncestor, StopsAtTheWebAreaUnlessItTakesText)
{
    auto window = element(AccessibleRole::window);
    auto webArea = element(AccessibleRole::webArea);
    webArea->m_parent = window;
    auto group = element(AccessibleRole::group);
    group->m_parent = webArea;
    auto label = element(AccessibleRole::staticText);
    label->m_parent = group;

    EXPECT_EQ(findEditableAncestor(*label), nullptr);
    webArea->m_valueSettable = true;
    EXPECT_EQ(findEditableAncestor(*label), webArea);
}

TEST(EditableAncestor, FindsTheNearestEditorWithinEightParents)
{
    auto editor = element(AccessibleRole::textArea);
    FakeElementPtr child = editor;
    // Each round puts a new group beneath the previous element. After seven rounds child is the
    // lowest group, with six groups above it and then the editor, which makes the editor its
    // seventh parent.
    for (int i = 0; i < 7; ++i) {
        auto next = element(AccessibleRole::group);
        next->m_parent = child;
        child = next;
    }
    EXPECT_EQ(findEditableAncestor(*child), editor) << "the editor is the seventh parent";
    // Two more levels push the editor from the seventh to the ninth parent, past the limit of
    // eight, so the search gives up although an editor exists further up.
    auto deeper = element(AccessibleRole::group);
    deeper->m_parent = child;
    auto deepest = element(AccessibleRole::group);
    deepest->m_parent = deeper;
    EXPECT_EQ(findEditableAncestor(*deepest), nullptr) << "the editor is the ninth parent";
}

// ---- paste shortcuts -----------------------------------------------------------------------

TEST(PasteShortcuts, TerminalsPasteWithShiftAndXtermNotAtAll)
{
    // An empty role stands for an element whose role is not known, and an empty shortcut means
    // that no paste shortcut may be used for that window.
    struct Case {
        std::optional<AccessibleRole> role;
        const char *windowClass;
        std::optional<PasteShortcut> shortcut;
    };
    // The rows show how role and window class combine. Gnome-terminal and kitty get the Shift
    // variant from their class without a terminal role, while URxvt gets no shortcut even with
    // that role, so the class exclusion has to win over the role.
    const Case cases[] = {
        {AccessibleRole::textField, "Mousepad", PasteShortcut::controlV},
        {std::nullopt, "Zenity", PasteShortcut::controlV},
        {AccessibleRole::terminal, "Some-terminal", PasteShortcut::controlShiftV},
        {std::nullopt, "Gnome-terminal", PasteShortcut::controlShiftV},
        {AccessibleRole::other, "kitty", PasteShortcut::controlShiftV},
        {std::nullopt, "XTerm", std::nullopt},
        {AccessibleRole::terminal, "URxvt", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pasteShortcutFor(c.role, c.windowClass), c.shortcut) << c.windowClass;
}

// ---- the backend's element resolution ----------------------------------------------------

class NoAccessibility final : public AccessibilityService {
public:
    // The tests on this fixture hand their elements straight to the backend, so this service has
    // no application, window or focus to offer.
    bool isAvailable() const override { return false; }
    AccessibleElementPtr applicationElement(qint64) override { return nullptr; }
    AccessibleRead<AccessibleElementPtr> focusedWindow(const AccessibleElementPtr &) override { return {}; }
    AccessibleRead<AccessibleElementPtr> focusedElement(const AccessibleElementPtr &) override { return {}; }
    // The reported timeout is fixed and the setter below drops its argument, so a changed value is
    // not seen when read back.
    std::chrono::milliseconds messagingTimeout() const override { return std::chrono::milliseconds(800); }
    void setMessagingTimeout(std::chrono::milliseconds) override {}
};

// No application is in front, none can be looked up and none can be activated, so a result in
// these tests can't come from the workspace.
class NoWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<RunningApplication> runningApplication(qint64) override { return std::nullopt; }
    bool activate(qint64) override { return false; }
};

// Refuses each key event and reports no held modifiers, so nothing reaches a real keyboard while
// the tests run.
class NoKeyboard final : public KeyboardSynthesizer {
public:
    bool postKey(std::uint16_t, bool, std::uint32_t) override { return false; }
    std::uint64_t heldModifierFlags() override { return 0; }
};

class BackendElementResolution : public ::testing::Test {
protected:
    // The collaborators must stay declared above the backend: members are initialised in
    // declaration order, and the backend is built from these. Destruction runs in reverse, so the
    // backend goes before them.
    NoAccessibility m_accessibility;
    NoWorkspace m_workspace;
    NoKeyboard m_keyboard;
    FakeClipboard m_clipboard;
    TextInputInteractionClock m_interactions;
    SystemTextInsertionBackend m_backend{m_accessibility, m_workspace, m_keyboard, m_clipboard, m_interactions,
                                         [] { return true; }};
    // Keeps operation and code of each reported error in order of arrival. GoogleTest makes a new
    // fixture for each test, so the list starts empty every time.
    std::vector<std::pair<QString, int>> m_errors;

    void SetUp() override
    {
        m_backend.onAXError = [this](const QString &operation, int code) { m_errors.emplace_back(operation, code); };
    }
};

TEST_F(BackendElementResolution, RefusesPasswordAndDisabledFields)
{
    auto password = element(AccessibleRole::textField);
    password->m_subrole = AccessibleSubrole::secureTextField;
    EXPECT_EQ(m_backend.editableElement(password), nullptr);

    auto disabled = element(AccessibleRole::textField);
    // The pair is a value and an error code. Code 0 marks a read that succeeded and answered "not
    // enabled", which is refused, unlike a read that failed, which the next test lets through.
    disabled->m_enabled = {false, 0};
    EXPECT_EQ(m_backend.editableElement(disabled), nullptr);

    auto field = element(AccessibleRole::textField);
    EXPECT_EQ(m_backend.editableElement(field), field);
    // Refusing a field is an ordinary result, so none of the three calls may have reported
    // anything.
    EXPECT_TRUE(m_errors.empty());
}

// Splits read errors into two kinds. A missing value or an unsupported attribute is expected of
// some elements and stays silent; an incomplete call or a plain failure is reported. The caller's
// result is the same either way, so only the error list tells them apart.
TEST_F(BackendElementResolution, ReportsOnlyUnexpectedErrors)
{
    auto field = element(AccessibleRole::textField);
    field->m_enabled = AccessibleRead<bool>::failed(accessibleError::kNoValue);
    EXPECT_EQ(m_backend.editableElement(field), field);
    field->m_enabled = AccessibleRead<bool>::failed(accessibleError::kCannotComplete);
    EXPECT_EQ(m_backend.editableElement(field), field) << "an unreadable enabled state does not stop the resolution";
    // Two failed reads but one entry: the missing value left no trace. The assertion is fatal
    // because the next line indexes the list.
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_EQ(m_errors[0], std::make_pair(QString("AXEnabled"), accessibleError::kCannotComplete));

    field->m_selectionError = accessibleError::kAttributeUnsupported;
    EXPECT_EQ(m_backend.readSelection(field), std::nullopt);
    field->m_selectionError = accessibleError::kFailure;
    EXPECT_EQ(m_backend.readSelection(field), std::nullopt);
    // Again only one of the two failed selection reads was added, which brings the total from one
    // to two.
    ASSERT_EQ(m_errors.size(), 2u);
    EXPECT_EQ(m_errors[1].first, "AXSelectedTextRange");
}

TEST_F(BackendElementResolution, SelectedTextWriteResults)
{
    auto field = element(AccessibleRole::textField);
    field->m_value = "abc";
    // Start 1 and length 1 select the "b" of "abc", so the accepted write further down replaces it
    // and leaves "aXc".
    field->m_selection = TextRange{1, 1};
    EXPECT_EQ(m_backend.writeSelectedText("X", field), TextAXWriteResult::unsupported) << "not settable";
    EXPECT_TRUE(m_errors.empty()) << "an element that does not take the write is no error";

    field->m_selectedTextSettable = true;
    EXPECT_EQ(m_backend.writeSelectedText("X", field), TextAXWriteResult::accepted);
    EXPECT_EQ(field->m_value, QString("aXc"));

    // Both failures are reported, but they mean different things to the caller. Not implemented
    // says that the element cannot take the write; an incomplete call leaves open whether the text
    // went in, hence uncertain.
    field->m_setSelectedTextError = accessibleError::kNotImplemented;
    EXPECT_EQ(m_backend.writeSelectedText("Y", field), TextAXWriteResult::unsupported);
    field->m_setSelectedTextError = accessibleError::kCannotComplete;
    EXPECT_EQ(m_backend.writeSelectedText("Y", field), TextAXWriteResult::uncertain);
    ASSERT_EQ(m_errors.size(), 2u);
    EXPECT_EQ(m_errors[0], std::make_pair(QString("write_selected_text"), accessibleError::kNotImplemented));
}

TEST_F(BackendElementResolution, WriteTheFieldReadsBackOtherwiseIsNeverAccepted)
{
    auto field = element(AccessibleRole::textField);
    field->m_value = "ab";
    // Length 0 makes this an insertion point between "a" and "b". Four characters of one UTF-16
    // unit each are written and the fake keeps two, so the field ends as "a中文b" and the comparison
    // after the write exposes the loss.
    field->m_selection = TextRange{1, 0};
    field->m_selectedTextSettable = true;
    field->m_keptWrittenUnits = 2; // a toolkit that takes a shorter length than it was given
    EXPECT_EQ(m_backend.writeSelectedText(QString::fromUtf8("中文输入"), field), TextAXWriteResult::uncertain);
    EXPECT_EQ(field->m_value, QString::fromUtf8("a中文b"));
    ASSERT_EQ(m_errors.size(), 1u);
    // The separate operation name tells a write that read back differently from one whose call
    // itself failed, which is reported as write_selected_text.
    EXPECT_EQ(m_errors[0].first, "write_selected_text_readback");
}

TEST_F(BackendElementResolution, WindowWalkStopsWhenTheApplicationDoesNotAnswer)
{
    struct Case {
        int windowError;
        bool walks;
    };
    // With no value for the window attribute, the backend climbs from field to group to window and
    // finds it. With an incomplete call it must give up at once, since each further question to a
    // silent application could cost another timeout.
    for (const Case &c : {Case{accessibleError::kNoValue, true}, Case{accessibleError::kCannotComplete, false}}) {
        SCOPED_TRACE(c.windowError);
        // Both rounds share one fixture, so errors of an earlier round would otherwise count in
        // the next. The elements are built anew inside the loop for the same reason: the parent
        // read counter has to start afresh.
        m_errors.clear();
        auto window = element(AccessibleRole::window);
        auto group = element(AccessibleRole::group);
        group->m_parent = window;
        auto field = element(AccessibleRole::textField);
        field->m_parent = group;
        field->m_windowError = c.windowError;

        EXPECT_EQ(m_backend.windowOfElement(field), c.walks ? window : nullptr);
        EXPECT_EQ(field->m_parentReads > 0, c.walks) << "a time-out is not asked again step by step";
        if (c.walks)
            EXPECT_TRUE(m_errors.empty());
        else
            EXPECT_EQ(m_errors, (std::vector<std::pair<QString, int>>{{"AXWindow", accessibleError::kCannotComplete}}));
    }
}

TEST_F(BackendElementResolution, AWindowTheApplicationDidNotAnswerForIsAskedOnceMore)
{
    auto window = element(AccessibleRole::window);
    auto field = element(AccessibleRole::textField);
    field->m_window = window;
    // One unanswered read is made good by the second attempt and goes unreported. With two, both
    // attempts fail: the result is null and a single error is told for the pair, not one per
    // attempt.
    field->m_unansweredWindowReads = 1;
    EXPECT_EQ(m_backend.windowOfElement(field), window);
    EXPECT_TRUE(m_errors.empty());

    field->m_unansweredWindowReads = 2;
    EXPECT_EQ(m_backend.windowOfElement(field), nullptr);
    EXPECT_EQ(m_errors, (std::vector<std::pair<QString, int>>{{"AXWindow", accessibleError::kCannotComplete}}));
}

// Both ancestors are large enough to be the pane, and the outer one wins. Moving its left edge
// from 60 to 10 while keeping its size disqualifies it, and the choice falls back to the inner one
// instead of failing.
TEST_F(BackendElementResolution, MessagePaneIsTheOutermostConversationSizedAncestor)
{
    const QRectF window(0, 0, 1000, 800);
    auto outer = element(AccessibleRole::group);
    outer->m_frame = QRectF(60, 0, 900, 700);
    auto inner = element(AccessibleRole::group);
    inner->m_frame = QRectF(100, 50, 500, 400);
    inner->m_parent = outer;
    auto field = element(AccessibleRole::textArea);
    field->m_frame = QRectF(100, 700, 500, 40);
    field->m_parent = inner;
    const auto pane = m_backend.findMessagePane(field, window);
    ASSERT_TRUE(pane);
    EXPECT_EQ(pane->first, outer);
    EXPECT_EQ(pane->second, QRectF(60, 0, 900, 700));

    outer->m_frame = QRectF(10, 0, 900, 700); // too close to the window's left edge
    EXPECT_EQ(m_backend.findMessagePane(field, window)->first, inner);
}


// ---- the kind of element a look at the focus has just found ------------------------------

// One application in front with one window whose focus is on a field.
class OneFocusedField final : public AccessibilityService {
public:
    FakeElementPtr m_application = element(AccessibleRole::application);
    FakeElementPtr m_window = element(AccessibleRole::window);
    FakeElementPtr m_field = element(AccessibleRole::textField);

    OneFocusedField()
    {
        // The link is made in both directions: the field names its window and the window names the
        // field as its focused descendant, so the backend finds the same pair from either end.
        m_field->m_window = m_window;
        m_field->m_hasTextRange = true;
        m_field->m_valueSettable = true;
        m_window->m_focusedDescendant = m_field;
    }
    bool isAvailable() const override { return true; }
    AccessibleElementPtr applicationElement(qint64) override { return m_application; }
    // The program does not answer in time for the list of its windows.
    bool m_isBusy = false;
    AccessibleRead<AccessibleElementPtr> focusedWindow(const AccessibleElementPtr &) override
    {
        // Only this query and the one built on it fail while the program is busy. Reads on the
        // elements themselves still answer, which is what the busy program test relies on.
        if (m_isBusy)
            return AccessibleRead<AccessibleElementPtr>::failed(accessibleError::kCannotComplete);
        return {m_window, 0};
    }
    AccessibleRead<AccessibleElementPtr> focusedElement(const AccessibleElementPtr &application) override
    {
        // Goes through the window query so that a busy program fails here too, with the same error
        // code; the failed read is handed on as it is.
        const AccessibleRead<AccessibleElementPtr> window = focusedWindow(application);
        return window.value ? AccessibleRead<AccessibleElementPtr>{m_field, 0} : window;
    }
    std::chrono::milliseconds messagingTimeout() const override { return std::chrono::milliseconds(800); }
    void setMessagingTimeout(std::chrono::milliseconds) override {}
};

class OneApplicationInFront final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override { return RunningApplication{4242, {}, "fake", {}}; }
    std::optional<RunningApplication> runningApplication(qint64 pid) override
    {
        // Only the process id of the one application is known. The tests pass the same 4242 to the
        // element check, so the two must be changed together.
        return pid == 4242 ? frontmostApplication() : std::nullopt;
    }
    bool activate(qint64) override { return false; }
};

// A backend over one program in front whose one window holds one focused field.
struct OneFocusedFieldBackend {
    OneFocusedField accessibility;
    OneApplicationInFront workspace;
    NoKeyboard keyboard;
    FakeClipboard clipboard;
    TextInputInteractionClock interactions;
    // Must stay the last member, since it is built from the ones above. Tests bind references to
    // the members, so the whole struct has to outlive them.
    SystemTextInsertionBackend backend{accessibility, workspace, keyboard, clipboard, interactions, [] { return true; }};
};

// The element check that follows a look at the focus takes the kind of element the look has
// just found; once the user has done anything, or a moment later, it asks again, and a field
// the program has made unusable meanwhile is refused.
TEST(FocusedFieldKind, IsAskedOncePerMomentByTheLookAndTheElementCheck)
{
    OneFocusedFieldBackend world;
    OneFocusedField &accessibility = world.accessibility;
    TextInputInteractionClock &interactions = world.interactions;
    SystemTextInsertionBackend &backend = world.backend;
    const FakeElementPtr &field = accessibility.m_field;

    const std::optional<TextFocusObservation> look = backend.focusObservation(accessibility.m_window, nullptr);
    ASSERT_TRUE(look);
    ASSERT_EQ(look->element, field);
    // The count after the look is the baseline. It must be above zero, or the later check for an
    // unchanged count would also pass if the enabled state were never read at all.
    const int asked = field->m_enabledReads;
    ASSERT_GT(asked, 0);
    EXPECT_TRUE(backend.isElementValid(field, accessibility.m_window, 4242));
    EXPECT_EQ(field->m_enabledReads, asked) << "the kind of element was asked again right after the look";

    // The field is disabled first and the activity recorded afterwards. Without the recorded
    // activity the check could still use the answer from the look and accept a field that has
    // since become unusable.
    field->m_enabled = {false, 0};
    interactions.recordUserActivity();
    EXPECT_FALSE(backend.isElementValid(field, accessibility.m_window, 4242));
    // The higher count shows that the refusal came from a new read of the field.
    EXPECT_GT(field->m_enabledReads, asked);
}

// A program too busy to list its windows in time has not shown the focus to have moved: where
// its field, the one the write goes to, says it has the keyboard focus, the look finds the focus
// there, in that field's window; where the field says it has not, or cannot say, the look finds
// no window, and its caller asks again.
TEST(FocusedFieldKind, ABusyProgramsFieldThatHasTheKeyboardFocusPlacesTheFocusInItsWindow)
{
    OneFocusedFieldBackend world;
    OneFocusedField &accessibility = world.accessibility;
    SystemTextInsertionBackend &backend = world.backend;
    QStringList errors;
    // Joins operation and code into one string, so a single list comparison checks both; the
    // expected -25204 below is the code the busy window query fails with.
    backend.onAXError = [&](const QString &operation, int code) { errors << QStringLiteral("%1 %2").arg(operation).arg(code); };
    const FakeElementPtr &field = accessibility.m_field;
    accessibility.m_isBusy = true;

    field->m_keyboardFocus = {true, 0};
    std::optional<TextFocusObservation> look = backend.focusObservation(accessibility.m_window, field);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->window, accessibility.m_window);
    EXPECT_EQ(look->element, field);
    EXPECT_EQ(errors, QStringList({"AXFocusedWindow -25204"})) << "the unanswered call is still told";

    // The first answer is a clear no, the second a read that failed. Neither proves that the focus
    // is in the field, so both must end alike.
    for (const AccessibleRead<bool> focus : {AccessibleRead<bool>{false, 0}, AccessibleRead<bool>::failed(accessibleError::kCannotComplete)}) {
        field->m_keyboardFocus = focus;
        look = backend.focusObservation(accessibility.m_window, field);
        // The observation itself is present while its window and element are null. A caller must
        // therefore test the window as well, not just whether an observation came back.
        ASSERT_TRUE(look);
        EXPECT_EQ(look->window, nullptr);
        EXPECT_EQ(look->element, nullptr);
    }
    // Without a likely field there is nothing to ask.
    field->m_keyboardFocus = {true, 0};
    // The field claims the focus again, so the missing second argument is the only difference from
    // the look that succeeded at the start of the test.
    look = backend.focusObservation(accessibility.m_window, nullptr);
    ASSERT_TRUE(look);
    EXPECT_EQ(look->window, nullptr);
}

} // namespace
