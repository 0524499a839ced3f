// Typing under the keyboard layouts users have, into real GTK and Qt fields: the user's own
// script goes through the layout's own keys (no spare keycode is bound for it), and a layout
// group switched while a text is typed, by a layout applet's lock or by the user's Alt+Shift,
// never puts a wrong character into the field: it holds the text, or a correct beginning of it
// with the rest left to the result panel.

#include "insertion/TextDeliveryService.h"
#include "support/DesktopTextApplication.h"
#include "support/InsertionDesktopFixture.h"
#include "support/KeyboardGroupSwitch.h"
#include "support/TestEnvironment.h"

#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
// xcb's XKB header names a field `explicit`.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdio>
#include <cstdlib>

using namespace talvenor;
using talvenor::testing::KeyboardGroupSwitch;

namespace {

constexpr int kWaitMs = 10000;
constexpr int kRuns = 20;

// Counts the keymap changes the server reports, from a connection of its own; each count is
// taken after a round trip, so every change made before it is in.
class KeymapChangeCount {
public:
    KeymapChangeCount()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        std::unique_ptr<xcb_xkb_use_extension_reply_t, decltype(&std::free)> use(
            xcb_xkb_use_extension_reply(m_connection, xcb_xkb_use_extension(m_connection, 1, 0), nullptr), std::free);
        const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id);
        if (!use || !use->supported || !xkb)
            return;
        m_eventBase = xkb->first_event;
        constexpr std::uint16_t kAllParts = 0xff;
        const xcb_void_cookie_t cookie = xcb_xkb_select_events_aux_checked(
            m_connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0, 0, kAllParts, kAllParts, nullptr);
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(m_connection, cookie),
                                                                         std::free);
        m_isWatching = !error;
    }
    ~KeymapChangeCount() { xcb_disconnect(m_connection); }

    bool isWatching() const { return m_isWatching; }

    int changes()
    {
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == m_eventBase && event->pad0 == XCB_XKB_MAP_NOTIFY)
                ++m_changes;
            std::free(event);
        }
        return m_changes;
    }

private:
    xcb_connection_t *m_connection;
    std::uint8_t m_eventBase = 0;
    bool m_isWatching = false;
    int m_changes = 0;
};

// A field of a program no one here wrote (zenity's GTK entry) or of the Qt helper.
struct Field {
    const char *name;
    QString program;
    QStringList arguments;
};

Field gtkField()
{
    return {"gtk", QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text"), QStringLiteral("name")}};
}

Field qtField()
{
    return {"qt", talvenor::testing::helperProgram(QStringLiteral("qt_text_app")), {QString(), QStringLiteral("60")}};
}

class LayoutTyping : public talvenor::testing::InsertionDesktopFixture {
protected:
    void SetUp() override
    {
        InsertionDesktopFixture::SetUp();
        if (m_service)
            m_delivery = std::make_unique<TextDeliveryService>(*m_service);
    }

    void TearDown() override
    {
        stopProgram();
        (void)talvenor::testing::runCommand(QStringLiteral("setxkbmap"),
                                            {QStringLiteral("-layout"), QStringLiteral("us"), QStringLiteral("-option"),
                                             QString()});
    }

    void stopProgram()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished();
        }
    }

    static bool setLayout(const QStringList &arguments)
    {
        return talvenor::testing::runCommand(QStringLiteral("setxkbmap"), arguments).isEmpty();
    }

    // The field is these tests' set-up, not their subject: its capture waits until the field
    // is on the accessibility bus, which after a run's typing is once the window manager has
    // worked through the keymap changes the typing made.
    TextInsertionService::TargetPtr startAndCapture(const Field &field)
    {
        startProgram(m_program, field.program, field.arguments);
        if (!waitForFocusedField()) {
            ADD_FAILURE() << field.name << " never showed a focused field";
            return nullptr;
        }
        return captureWhenReady();
    }

    QString fieldText(const TextInsertionService::TargetPtr &target) const
    {
        return target->element->value().value.value_or(QStringLiteral("<unreadable>"));
    }

    std::unique_ptr<TextDeliveryService> m_delivery;
    QProcess m_program;
};

// The user's own script under its layout: every character through the layout's own key at its
// level, so the keymap is never rewritten for it.
struct OwnScript {
    const char *name;
    QStringList layout;
    int group;
    QString text;
    char32_t character; // one character of the text and the key that types it
    std::uint8_t keyCode;
};

void PrintTo(const OwnScript &script, std::ostream *out)
{
    *out << script.name;
}

class OwnScriptTyping : public LayoutTyping, public ::testing::WithParamInterface<OwnScript> {};

TEST_P(OwnScriptTyping, GoesThroughTheLayoutsOwnKeysIntoGtkAndQtFields)
{
    const OwnScript &script = GetParam();
    ASSERT_TRUE(setLayout(script.layout));
    ASSERT_TRUE(KeyboardGroupSwitch::lockGroup(script.group));
    for (const Field &field : {gtkField(), qtField()}) {
        SCOPED_TRACE(field.name);
        const auto target = startAndCapture(field);
        ASSERT_TRUE(target && target->element);
        KeymapChangeCount keymap;
        ASSERT_TRUE(keymap.isWatching());
        const int changesBefore = keymap.changes();
        const std::optional<KeyboardFocus> focus = m_keyboard->keyboardFocus();
        ASSERT_TRUE(focus);
        constexpr std::uint32_t kTag = 7;
        const TypedText typed = await(m_keyboard->postTextInto(script.text, kTag, focus->window));
        EXPECT_EQ(typed.outcome, TypedText::Outcome::complete);
        EXPECT_TRUE(QTest::qWaitFor([&] { return fieldText(target) == script.text; }, kWaitMs))
            << fieldText(target).toStdString();
        EXPECT_EQ(keymap.changes(), changesBefore) << "a spare keycode was bound for the user's own script";
        // The record holds the keys posted, until the tap (none here) takes them.
        EXPECT_EQ(m_record.takeMatch(script.keyCode, true), kTag)
            << "the key of " << QString::fromUcs4(&script.character, 1).toStdString() << " was not pressed";
        stopProgram();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, OwnScriptTyping,
    ::testing::Values(
        OwnScript{"russian_second_group", {"-layout", "us,ru"}, 1,
                  QString::fromUtf8("Съешь же ещё этих мягких булок, да выпей чаю. Фраза, ёж!"), U'ф', 38},
        OwnScript{"greek", {"-layout", "gr"}, 0, QString::fromUtf8("Γεια σας, φιλοι; Αλφα ΒΗΤΑ ωμεγα ς."), U'α', 38},
        OwnScript{"polish", {"-layout", "pl"}, 0, QString::fromUtf8("Zażółć gęślą jaźń. ŻÓŁW łąka!"), U'ą', 38}),
    [](const ::testing::TestParamInfo<OwnScript> &info) { return std::string(info.param.name); });

// A group switched while the text is typed: by a layout applet (a lock, no key) or by the user's
// Alt+Shift. Twenty runs, the switch after a different number of keys each time, half of them
// beginning in each group. The text mixes both scripts and more distinct letters of each than
// the keymap has spare keycodes, so typing waits between keymap changes, where the server serves
// the switch.
struct Switching {
    const char *name;
    bool isGtk;
    KeyboardGroupSwitch::Way way;
};

void PrintTo(const Switching &switching, std::ostream *out)
{
    *out << switching.name;
}

class GroupSwitchedMidText : public LayoutTyping, public ::testing::WithParamInterface<Switching> {};

TEST_P(GroupSwitchedMidText, NeverTypesAWrongCharacter)
{
    const Switching &switching = GetParam();
    const Field field = switching.isGtk ? gtkField() : qtField();
    ASSERT_TRUE(setLayout({"-layout", "us,ru", "-option", "", "-option", "grp:alt_shift_toggle"}));
    const QString text = QString::fromUtf8("Привет, world! Это \"тест\": the quick brown fox jumps over the lazy dog; "
                                           "съешь же ещё этих мягких булок, да выпей чаю. OK?");
    int whole = 0, correctBeginning = 0, wrong = 0, switchedMidText = 0;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE(run);
        m_lines.clear();
        ASSERT_TRUE(KeyboardGroupSwitch::lockGroup(run % 2));
        const auto target = startAndCapture(field);
        ASSERT_TRUE(target && target->element);
        KeyboardGroupSwitch groupSwitch(switching.way, 5 + (run * 7) % 60);
        ASSERT_TRUE(groupSwitch.isListening());
        const InsertionResult result = await(m_delivery->insert(text, target, false, false, TextInsertionIntent::automatic));
        groupSwitch.stop();
        if (groupSwitch.pressesAfterSwitch() > 0)
            ++switchedMidText;
        const QString inField = fieldText(target);
        if (result == InsertionResult::verified && inField == text) {
            ++whole;
        } else if (requiresAttention(result) && text.startsWith(inField)) {
            ++correctBeginning;
        } else {
            ++wrong;
            ADD_FAILURE() << "result " << insertionResultName(result).toStdString() << ", field holds "
                          << inField.toStdString() << "\n"
                          << log().toStdString();
        }
        stopProgram();
    }
    std::printf("[ layouts  ] %s: %d runs, group switched mid-text in %d; whole text %d, correct beginning with "
                "the rest to the panel %d, wrong %d\n",
                switching.name, kRuns, switchedMidText, whole, correctBeginning, wrong);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(switchedMidText, 0) << "the switch never landed while the text was typed";
}

INSTANTIATE_TEST_SUITE_P(
    Switches, GroupSwitchedMidText,
    ::testing::Values(Switching{"gtk_lock_group", true, KeyboardGroupSwitch::Way::lockGroup},
                      Switching{"gtk_alt_shift", true, KeyboardGroupSwitch::Way::altShift},
                      Switching{"qt_lock_group", false, KeyboardGroupSwitch::Way::lockGroup},
                      Switching{"qt_alt_shift", false, KeyboardGroupSwitch::Way::altShift}),
    [](const ::testing::TestParamInfo<Switching> &info) { return std::string(info.param.name); });

} // namespace
