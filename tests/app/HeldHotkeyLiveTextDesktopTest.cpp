// The real program on the installation's default road (the managed service, takes cut at pauses,
// text shown while speaking) with the default hotkey, left Alt alone, held: the phrases of a take
// reach the field of another program while the key is still down, over the accessibility bus,
// with no Alt reaching that program; at the key-up the field holds exactly the final text; the
// next takes start and land; a modifier the user keeps down after the key-up does not hold the
// text back.
#include "fakes/EnrolledInstallation.h"
#include "fakes/FakeManagedBackend.h"
#include "fakes/HeardPhrases.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/PreferenceStore.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"
#include "support/DesktopTextApplication.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/SpokenSpeech.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

// The processes `parent` started that still run `program` (as the system names them, by the
// first 15 characters).
int childrenRunning(qint64 parent, const QString &program)
{
    int count = 0;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, the rest not.
        const QByteArray line = stat.readAll();
        const qsizetype nameEnd = line.lastIndexOf(')');
        const qsizetype nameStart = line.indexOf('(');
        if (nameStart < 0 || nameEnd < nameStart)
            continue;
        const QList<QByteArray> rest = line.mid(nameEnd + 2).split(' ');
        if (rest.size() > 1 && rest[1].toLongLong() == parent
            && QString::fromUtf8(line.mid(nameStart + 1, nameEnd - nameStart - 1)) == program.left(15))
            ++count;
    }
    return count;
}

constexpr int kTimeoutMs = 20000;
constexpr int kMicRate = 48000;
constexpr double kPauseSeconds = 1.4;
constexpr int kOtherModifierHeldMs = 10000;

// What is said in each take, what the service hears in each piece, and the text its language
// model makes of the whole.
const QStringList kPhrases = {
    QStringLiteral("Good morning everyone"),
    QStringLiteral("The meeting starts at noon"),
    QStringLiteral("Please bring your notes"),
};
const QString kFinalText = QStringLiteral("Good morning, everyone. The meeting starts at noon. Please bring your notes.");

constexpr QLatin1StringView kRecordingStarted{"[App] Recording started after first audio buffer"};

using OwnedAccessible = std::unique_ptr<AtspiAccessible, decltype(&g_object_unref)>;

// The first editable text object under `node` (named `name`, when one is given), or null.
OwnedAccessible findEditableText(AtspiAccessible *node, const QString &name, int depth)
{
    if (depth > 25)
        return {nullptr, g_object_unref};
    if (AtspiEditableText *editable = atspi_accessible_get_editable_text_iface(node)) {
        g_object_unref(editable);
        gchar *ownName = atspi_accessible_get_name(node, nullptr);
        const bool matches = name.isEmpty() || QString::fromUtf8(ownName) == name;
        g_free(ownName);
        if (matches)
            return {static_cast<AtspiAccessible *>(g_object_ref(node)), g_object_unref};
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        OwnedAccessible child(atspi_accessible_get_child_at_index(node, i, nullptr), g_object_unref);
        if (!child)
            continue;
        if (OwnedAccessible found = findEditableText(child.get(), name, depth + 1))
            return found;
    }
    return {nullptr, g_object_unref};
}

// The text of a field of another program, read over the accessibility bus as a screen reader
// reads it; none when the field cannot be found.
std::optional<QString> fieldText(qint64 processId, const QString &name)
{
    std::optional<QString> read;
    anyApplicationOf(processId, [&](AtspiAccessible *application) {
        OwnedAccessible field = findEditableText(application, name, 0);
        if (!field)
            return false;
        if (AtspiText *text = atspi_accessible_get_text_iface(field.get())) {
            gchar *value = atspi_text_get_text(text, 0, -1, nullptr);
            read = QString::fromUtf8(value);
            g_free(value);
            g_object_unref(text);
        }
        return true;
    });
    return read;
}

bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The ids of the popup menus shown on the screen (openbox's window menu is one), one a line.
QString shownPopupMenus()
{
    return runCommand(QStringLiteral("sh"),
                      {QStringLiteral("-c"),
                       QStringLiteral("for w in $(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*'); do "
                                      "xwininfo -id $w | grep -q IsViewable && xprop -id $w _NET_WM_WINDOW_TYPE "
                                      "| grep -q POPUP_MENU && echo $w; done")});
}

// The key presses the Qt helper printed (--log-keys) that carried Alt, Control or Meta while not
// being one of those keys themselves: shortcuts the target would have acted on.
QStringList keysWithModifiers(const QByteArray &output)
{
    constexpr unsigned kShortcutModifiers = Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;
    const QList<unsigned> modifierKeys = {Qt::Key_Alt, Qt::Key_Control, Qt::Key_Meta, Qt::Key_Shift, Qt::Key_AltGr};
    QStringList found;
    static const QRegularExpression line(QStringLiteral(R"(key=([0-9a-f]+) modifiers=([0-9a-f]+))"));
    for (auto match = line.globalMatch(QString::fromUtf8(output)); match.hasNext();) {
        const QRegularExpressionMatch key = match.next();
        const unsigned code = key.captured(1).toUInt(nullptr, 16);
        const unsigned modifiers = key.captured(2).toUInt(nullptr, 16);
        if (!modifierKeys.contains(code) && (modifiers & kShortcutModifiers) != 0)
            found << key.captured(0);
    }
    return found;
}

class HeldHotkeyLiveText : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        if (!hasSpeechTools())
            GTEST_SKIP() << "needs espeak-ng and sox";
        ASSERT_TRUE(m_backend.start());
        // Each piece of speech is answered with the phrase its audio holds: pieces sent one after
        // another may reach the service in another order on a busy machine. A piece that holds
        // none of the phrases is answered with no text; what was heard goes into the log below.
        m_backend.setRoute("POST", QStringLiteral("/v1/audio/transcriptions"), [this](const FakeHttpRequest &request) {
            const QByteArray audio = QByteArray::fromBase64(
                QJsonDocument::fromJson(request.body).object().value(QStringLiteral("audioBase64")).toString().toLatin1());
            const HeardPhrases::Hearing heard = m_heard->hear(audio);
            QStringList likenesses;
            for (const double likeness : heard.likenesses)
                likenesses << QString::number(likeness, 'f', 2);
            m_heardPieces << QStringLiteral("likeness to each phrase %1: %2")
                                 .arg(likenesses.join(QLatin1Char(' ')),
                                      heard.phrase ? QStringLiteral("phrase %1").arg(*heard.phrase + 1)
                                                   : QStringLiteral("none"));
            QJsonObject text;
            text.insert(QStringLiteral("text"), heard.phrase ? kPhrases[*heard.phrase] : QString());
            return FakeManagedBackend::Answer{200, QJsonDocument(text).toJson(QJsonDocument::Compact)};
        });
        m_backend.setRoute("POST", QStringLiteral("/v1/text/completions"), [](const FakeHttpRequest &) {
            QJsonObject text;
            text.insert(QStringLiteral("text"), kFinalText);
            return FakeManagedBackend::Answer{200, QJsonDocument(text).toJson(QJsonDocument::Compact)};
        });
        const std::optional<QByteArray> publicKey = enrolInstallation(m_keyringOwner, QByteArrayLiteral("INSTALL-LIVE-TEXT"));
        ASSERT_TRUE(publicKey.has_value()) << "the keyring refused the installation";
        m_backend.setPublicKey(*publicKey);
        // The program finds the managed service where its bundle would name it.
        qputenv("TALVENOR_BFF_BASE_URL", (m_backend.baseUrl() + QStringLiteral("/")).toUtf8());
        qputenv("TALVENOR_BFF_AUDIENCE", "aud");
        qputenv("TALVENOR_BFF_ENVIRONMENT", "staging");

        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.onboardingCompletedV2", true));
        ASSERT_TRUE(shared.setValue("Talvenor.startHidden", true));
        ASSERT_TRUE(shared.setValue("Talvenor.showWarmupSuccessHint", false));
        ASSERT_TRUE(shared.setValue("Talvenor.recordingHotkeyInteractionMode", "hold"));
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);
        ASSERT_TRUE(shared.setValue(QString::fromLatin1(providerPreferenceKeys::kMultimodalConfig),
                                    MultimodalConfigCoding::installationDefaultData()));

        const std::vector<std::vector<float>> phrases = spokenPhraseList(m_folder.path(), kPhrases, kMicRate);
        ASSERT_FALSE(phrases.empty()) << "espeak-ng and sox made no speech";
        m_heard.emplace(phrases, kMicRate);
        m_words.emplace(joinedWithPauses(phrases, kMicRate, kPauseSeconds));
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), m_words->source());
    }

    void TearDown() override
    {
        if (HasFailure())
            std::printf("--- the program's log\n%s\n--- the pieces the service heard, in arrival order\n%s\n",
                        qPrintable(m_program.output()), qPrintable(m_heardPieces.join(QLatin1Char('\n'))));
        xdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L"), QStringLiteral("Control_R")});
        qunsetenv("TALVENOR_BFF_BASE_URL");
        qunsetenv("TALVENOR_BFF_AUDIENCE");
        qunsetenv("TALVENOR_BFF_ENVIRONMENT");
    }

    // The program started with the target in front (`focusTarget` is called again after the
    // start, which may take the focus).
    void launchWith(const std::function<void()> &focusTarget)
    {
        focusTarget();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[Permissions\] source=refresh .*listenEligible=true)"),
                                          kTimeoutMs))
            << m_program.output().toStdString();
        // A take is cut into pieces only once the program has the service's allowance, which it
        // asks for when the stored providers are in: on a busy machine, after the line above.
        ASSERT_TRUE(QTest::qWaitFor([&] { return hasAnsweredAllowance(); }, kTimeoutMs))
            << "the program did not ask the service for its allowance\n" << m_program.output().toStdString();
        QTest::qWait(500);
        focusTarget();
        QTest::qWait(300);
    }

    bool hasAnsweredAllowance() const
    {
        const QList<FakeManagedBackend::Received> &received = m_backend.received();
        return std::any_of(received.begin(), received.end(), [](const FakeManagedBackend::Received &request) {
            return request.rejection.isEmpty() && request.request.decodedPath() == QLatin1String("/v1/entitlement");
        });
    }

    // Presses the hotkey and plays the three phrases once the recording runs. The key stays down
    // until the first phrase is in the field (read by `readField`), and through the rest of the
    // speech; the field's text at that moment is returned, the key still held.
    QString speakHoldingTheHotkey(const std::function<std::optional<QString>()> &readField, const QString &before)
    {
        const qsizetype started = m_program.output().count(kRecordingStarted);
        EXPECT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        if (!QTest::qWaitFor([&] { return m_program.output().count(kRecordingStarted) > started; }, kTimeoutMs)) {
            ADD_FAILURE() << "no recording started\n" << m_program.output().toStdString();
            return {};
        }
        QElapsedTimer speaking;
        speaking.start();
        m_words->play(m_microphone->framesWritten());
        const QString firstPhrase = before + kPhrases.first();
        std::optional<QString> held;
        const bool reached = QTest::qWaitFor(
            [&] {
                held = readField();
                return held && held->startsWith(firstPhrase);
            },
            kTimeoutMs + int(m_words->size() * 1000 / kMicRate));
        EXPECT_TRUE(reached) << "while the hotkey was held the field read: "
                             << held.value_or(QStringLiteral("<unreadable>")).toStdString() << "\n"
                             << m_program.output().toStdString();
        const int rest = int(m_words->size() * 1000 / kMicRate) + 600 - int(speaking.elapsed());
        if (rest > 0)
            QTest::qWait(rest);
        return held.value_or(QString());
    }

    // One whole take with the hotkey held from start to end, let go at the end of the speech.
    void speakOneTake()
    {
        const qsizetype started = m_program.output().count(kRecordingStarted);
        ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(kRecordingStarted) > started; }, kTimeoutMs))
            << m_program.output().toStdString();
        m_words->play(m_microphone->framesWritten());
        QTest::qWait(int(m_words->size() * 1000 / kMicRate) + 600);
    }

    static void releaseHotkey() { ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Alt_L")})); }

    QTemporaryDir m_folder;
    QObject m_keyringOwner;
    FakeManagedBackend m_backend;
    std::optional<HeardPhrases> m_heard;
    QStringList m_heardPieces;
    LaunchedProgram m_program;
    std::optional<SpeechCue> m_words;
    std::optional<PacedMicFeeder> m_microphone;
};

// The Qt helper's line, which prints every key press it receives: the phrases reach it while the
// hotkey is held and none of its key presses carries Alt; the next take lands after the first;
// a third take whose key-up is followed by right Control held for ten seconds lands about as
// soon after its key-up as the take before it did, not when Control is let go.
TEST_F(HeldHotkeyLiveText, PhrasesReachAQtFieldWhileTheHotkeyIsHeldAndAHeldModifierDoesNotHoldTheTextBack)
{
    DesktopTextApplication field({QStringLiteral("--log-keys")});
    launchWith([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());
    const qint64 target = field.processId();
    const auto readField = [&] { return fieldText(target, QStringLiteral("line")); };

    speakHoldingTheHotkey(readField, QString());
    ASSERT_FALSE(HasFatalFailure());
    // While the take records, its voice activity is rated by the helper beside the program.
    const QString helper = QStringLiteral("talvenor-voice-activity");
    EXPECT_EQ(childrenRunning(m_program.processId(), helper), 1) << m_program.output().toStdString();
    releaseHotkey();
    EXPECT_TRUE(QTest::qWaitFor([&] { return readField() == kFinalText; }, kTimeoutMs))
        << "field: " << readField().value_or(QStringLiteral("<unreadable>")).toStdString() << "\n"
        << m_program.output().toStdString();
    EXPECT_EQ(shownPopupMenus(), QString()) << "the window manager's menu was opened over the field";
    EXPECT_EQ(keysWithModifiers(field.output()), QStringList()) << "keys reached the field as shortcuts";

    // The next take starts and lands after the first.
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    QElapsedTimer sinceKeyUp;
    sinceKeyUp.start();
    releaseHotkey();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readField() == kFinalText + kFinalText; }, kTimeoutMs))
        << "field: " << readField().value_or(QStringLiteral("<unreadable>")).toStdString() << "\n"
        << m_program.output().toStdString();
    const qint64 plainLandingMs = sinceKeyUp.elapsed();

    // A third take; right after its key-up the user holds right Control for ten seconds.
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    sinceKeyUp.restart();
    releaseHotkey();
    ASSERT_TRUE(xdotool({QStringLiteral("keydown"), QStringLiteral("Control_R")}));
    const bool landed = QTest::qWaitFor([&] { return readField() == kFinalText + kFinalText + kFinalText; },
                                        kOtherModifierHeldMs - 1000);
    const qint64 heldLandingMs = sinceKeyUp.elapsed();
    ASSERT_TRUE(xdotool({QStringLiteral("keyup"), QStringLiteral("Control_R")}));
    std::printf("key-up to the final text in the field: %lld ms without a held modifier, %lld ms with right Control held\n",
                plainLandingMs, heldLandingMs);
    EXPECT_TRUE(landed) << "the text waited for Control; field: "
                        << readField().value_or(QStringLiteral("<unreadable>")).toStdString() << "\n"
                        << m_program.output().toStdString();
    // Landing while Control is still down is the proof; the two times above are figures, which a
    // busy machine stretches unevenly.
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("keyboard=held_modifiers")))
        << "the write waited for a held modifier\n" << m_program.output().toStdString();
    EXPECT_EQ(keysWithModifiers(field.output()), QStringList()) << "keys reached the field as shortcuts";
    EXPECT_EQ(shownPopupMenus(), QString());
}

// The same in a GTK entry (zenity's): the first phrase is there while the hotkey is held, the
// final text after the key-up, and the next take lands after it.
TEST_F(HeldHotkeyLiveText, PhrasesReachAGtkEntryWhileTheHotkeyIsHeldAndTheNextTakeLands)
{
    QProcess zenity;
    zenity.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zenity.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text"), QStringLiteral("name")});
    ASSERT_TRUE(zenity.waitForStarted());
    const auto activateZenity = [&] {
        const QString window = runCommand(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(zenity.processId())})
                                   .section(QLatin1Char('\n'), 0, 0)
                                   .trimmed();
        ASSERT_FALSE(window.isEmpty()) << "zenity showed no window";
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}));
    };
    launchWith(activateZenity);
    ASSERT_FALSE(HasFatalFailure());
    const auto readField = [&] { return fieldText(zenity.processId(), QString()); };

    speakHoldingTheHotkey(readField, QString());
    ASSERT_FALSE(HasFatalFailure());
    // While the take records, its voice activity is rated by the helper beside the program.
    const QString helper = QStringLiteral("talvenor-voice-activity");
    EXPECT_EQ(childrenRunning(m_program.processId(), helper), 1) << m_program.output().toStdString();
    releaseHotkey();
    EXPECT_TRUE(QTest::qWaitFor([&] { return readField() == kFinalText; }, kTimeoutMs))
        << "field: " << readField().value_or(QStringLiteral("<unreadable>")).toStdString() << "\n"
        << m_program.output().toStdString();
    EXPECT_EQ(shownPopupMenus(), QString()) << "the window manager's menu was opened over the entry";

    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    releaseHotkey();
    EXPECT_TRUE(QTest::qWaitFor([&] { return readField() == kFinalText + kFinalText; }, kTimeoutMs))
        << "field: " << readField().value_or(QStringLiteral("<unreadable>")).toStdString() << "\n"
        << m_program.output().toStdString();
    // Confirming the entry makes zenity print what its field holds.
    ASSERT_TRUE(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    ASSERT_TRUE(zenity.waitForFinished(kTimeoutMs));
    EXPECT_EQ(QString::fromUtf8(zenity.readAllStandardOutput()).trimmed(), kFinalText + kFinalText);
    zenity.kill();

    // The helper ends once the dictation is idle; the program itself never maps ONNX Runtime.
    EXPECT_TRUE(m_program.waitForLine(QRegularExpression(QStringLiteral(R"(\[Memory\] released idle heap)")), kTimeoutMs))
        << m_program.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return childrenRunning(m_program.processId(), helper) == 0; }, kTimeoutMs))
        << "the voice-activity helper outlived the takes";
    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libonnxruntime")) << "the program mapped ONNX Runtime itself";
}

} // namespace
