// One dictation through the real program, as a user makes it: the hotkey held while speech
// plays into the virtual microphone, then let go; the text of a fake OpenAI-compatible provider
// lands in the focused field of another program, and the take is in the history and the
// statistics.
#include "fakes/FakeProviderServer.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryPlayback.h"
#include "history/HistoryStore.h"
#include "history/PersistenceController.h"
#include "history/RecordingRepository.h"
#include "history/support/FakeAudioClipPlayer.h"
#include "net/SecretRedaction.h"
#include "hotkey/HotkeyConfig.h"
#include "platform/AppPaths.h"
#include "platform/Bundle.h"
#include "platform/BundleInfo.h"
#include "platform/Clock.h"
#include "platform/CredentialStore.h"
#include "platform/CredentialStoreLoader.h"
#include "platform/PreferenceStore.h"
#include "prompts/PromptConfigurationCoding.h"
#include "prompts/PromptPreferenceKeys.h"
#include "providers/ApiKeyKeychain.h"
#include "providers/MultimodalConfigCoding.h"
#include "providers/ProviderPreferenceKeys.h"
#include "result_panel/ResultPanelLayout.h"
#include "segmentation/SileroDetectorSource.h"
#include "support/DesktopTextApplication.h"
#include "support/DrawnText.h"
#include "support/KeySpellings.h"
#include "support/LaunchedProgram.h"
#include "support/ShownAccessibles.h"
#include "support/PacedMicFeeder.h"
#include "support/SpokenSpeech.h"
#include "support/TemporaryThemeLibrary.h"
#include "support/TestEnvironment.h"

#include "ReadySpeechService.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include <atspi/atspi.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace talvenor;
using namespace talvenor::testing;

namespace {

constexpr int kTimeoutMs = 20000;
constexpr int kMicRate = 48000;
constexpr auto kTranscript = "Dictated through the fake provider";
constexpr auto kApiKey = "sk-desktop-test";

using OwnedAccessible = std::unique_ptr<AtspiAccessible, decltype(&g_object_unref)>;

// Presses the first shown button called `name` under `node` through its accessible action, as a
// screen reader would; false when there is none.
bool pressShownButtonUnder(AtspiAccessible *node, const QString &name, int depth)
{
    if (depth > 25)
        return false;
    std::unique_ptr<AtspiStateSet, decltype(&g_object_unref)> states(atspi_accessible_get_state_set(node), g_object_unref);
    if (depth > 0 && (!states || !atspi_state_set_contains(states.get(), ATSPI_STATE_SHOWING)))
        return false;
    if (atspi_accessible_get_role(node, nullptr) == ATSPI_ROLE_PUSH_BUTTON) {
        gchar *ownName = atspi_accessible_get_name(node, nullptr);
        const bool matches = QString::fromUtf8(ownName) == name;
        g_free(ownName);
        if (matches) {
            AtspiAction *action = atspi_accessible_get_action_iface(node);
            if (!action)
                return false;
            const bool pressed = atspi_action_do_action(action, 0, nullptr);
            g_object_unref(action);
            return pressed;
        }
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        OwnedAccessible child(atspi_accessible_get_child_at_index(node, i, nullptr), g_object_unref);
        if (child && pressShownButtonUnder(child.get(), name, depth + 1))
            return true;
    }
    return false;
}

bool pressShownButtonOf(qint64 processId, const QString &name)
{
    // The panel's buttons are made afresh for every result: nothing cached may answer.
    return talvenor::testing::anyApplicationOf(processId, [&](AtspiAccessible *application) {
        return pressShownButtonUnder(application, name, 0);
    });
}

// Where the shown top-level window of `processId` called `name` lies on the screen, as the
// accessibility bus tells it; none while there is none.
std::optional<QRect> shownWindowNamed(qint64 processId, const QString &name)
{
    for (const talvenor::testing::ShownAccessible &item : talvenor::testing::shownAccessibles(processId)) {
        if (item.depth == 1 && item.name == name && !item.frame.isEmpty())
            return item.frame;
    }
    return std::nullopt;
}

// Where the shown object of `processId` called `name` lies on the screen, as the accessibility
// bus tells it; none while there is none.
std::optional<QRect> shownFrameOf(qint64 processId, const QString &name)
{
    for (const talvenor::testing::ShownAccessible &item : talvenor::testing::shownAccessibles(processId)) {
        if (item.name == name && !item.frame.isEmpty())
            return item.frame;
    }
    return std::nullopt;
}

// The lines of text drawn on the screen inside `frame`: the runs of rows with pixels clearly
// lighter or darker than the frame's top left one, which lies above the first line's letters.
int drawnLinesIn(const QRect &frame)
{
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(frame);
    const int background = shot.pixelColor(0, 0).lightness();
    return int(talvenor::testing::inkBands(shot, [&](QColor pixel) {
                   return std::abs(pixel.lightness() - background) > 60;
               }).size());
}

// A left click at `point` of the screen, as the user's mouse makes it.
void clickAt(QPoint point)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()),
                                                           QString::number(point.y()), QStringLiteral("click"),
                                                           QStringLiteral("1")}),
              0);
}

// What the clipboard holds now, as another program pastes it.
QString clipboardText()
{
    return runCommand(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

// The accessible object named `name` under `node`, or null.
OwnedAccessible findNamed(AtspiAccessible *node, const QString &name, int depth)
{
    if (depth > 25)
        return {nullptr, g_object_unref};
    gchar *ownName = atspi_accessible_get_name(node, nullptr);
    const bool matches = QString::fromUtf8(ownName) == name;
    g_free(ownName);
    if (matches)
        return {static_cast<AtspiAccessible *>(g_object_ref(node)), g_object_unref};
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        OwnedAccessible child(atspi_accessible_get_child_at_index(node, i, nullptr), g_object_unref);
        if (!child)
            continue;
        if (OwnedAccessible found = findNamed(child.get(), name, depth + 1))
            return found;
    }
    return {nullptr, g_object_unref};
}

// The text of the field named `name` of the program `processId`, read over the accessibility
// bus as a screen reader reads it; none when there is no such field.
std::optional<QString> accessibleFieldText(qint64 processId, const QString &name)
{
    std::optional<QString> read;
    talvenor::testing::anyApplicationOf(processId, [&](AtspiAccessible *application) {
        OwnedAccessible field = findNamed(application, name, 0);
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

// The chat helper: a conversation, a password field and the composer, or (with "--cover") a
// plain magenta window to lay over it.
class ChatProgram {
public:
    explicit ChatProgram(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(helperProgram(QStringLiteral("qt_chat_app")), arguments);
    }
    ~ChatProgram()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool waitFor(const QString &text, int timeoutMs = kTimeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                m_output += QString::fromUtf8(m_process.readAllStandardOutput());
                return m_output.contains(text);
            },
            timeoutMs);
    }
    QString windowId()
    {
        if (!waitFor(QStringLiteral("winid=0x")))
            return {};
        const qsizetype start = m_output.indexOf(QStringLiteral("winid=")) + 6;
        return m_output.mid(start, m_output.indexOf(QLatin1Char('\n'), start) - start);
    }
    qint64 processId() const { return m_process.processId(); }

private:
    QProcess m_process;
    QString m_output;
};

// The fraction of pixels two pictures of the same size share.
double pixelAgreement(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    qint64 same = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            same += (a.pixel(x, y) & 0xFFFFFF) == (b.pixel(x, y) & 0xFFFFFF);
    }
    return double(same) / (qint64(a.width()) * a.height());
}

// The picture a chat request to the fake provider carried, decoded; null without one.
QImage sentPicture(const QJsonObject &body)
{
    for (const QJsonValue &message : body.value("messages").toArray()) {
        for (const QJsonValue &part : message.toObject().value("content").toArray()) {
            const QString url = part.toObject().value("image_url").toObject().value("url").toString();
            const qsizetype comma = url.indexOf(QLatin1Char(','));
            if (url.startsWith(QLatin1String("data:image/png;base64,")) && comma > 0)
                return QImage::fromData(QByteArray::fromBase64(url.mid(comma + 1).toLatin1()), "PNG");
        }
    }
    return {};
}

class Dictation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        if (!hasSpeechTools())
            GTEST_SKIP() << "needs espeak-ng and sox";
        ASSERT_TRUE(m_provider.start());
        m_provider.setDefaultAnswer(FakeProviderAnswer::text({QString::fromLatin1(kTranscript)}));
    }

    // The program's settings as a user leaves them after choosing an OpenAI-compatible provider
    // of their own: its address and model in the preferences, its key in the keyring.
    void configure()
    {
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.onboardingCompletedV2", true));
        ASSERT_TRUE(shared.setValue("Talvenor.startHidden", true));
        ASSERT_TRUE(shared.setValue("Talvenor.recordingHotkeyInteractionMode", "hold"));
        // Left Alt alone, which XTest can press.
        HotkeyConfig::save(HotkeyConfig::defaultConfig(), shared);

        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1")),
                                       m_apiKey));
    }

    // A provider whose model takes the enhancement prompt with the audio (OpenRouter's protocol,
    // served by the fake) and also completes text for the context memory; enhancement on, and the
    // interface in English so the prompt's texts are known.
    void configurePromptedProvider()
    {
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        MultimodalConfig config;
        config.transcriptionRoute = TranscriptionRoute::customProvider;
        config.speechRecognition = {MultimodalProvider::openrouter, m_provider.baseUrl() + QStringLiteral("/v1"),
                                    QStringLiteral("google/gemini-2.5-flash"), {}};
        config.language = config.speechRecognition;
        config.vision = config.speechRecognition;
        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, config, QString::fromLatin1(kApiKey),
                                       {ModelRole::speechRecognition, ModelRole::language}));

        PromptConfiguration prompts = PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::faithful);
        prompts.aiEnhancementEnabled = true;
        const std::optional<QByteArray> promptData = PromptConfigurationCoding::encode(prompts);
        ASSERT_TRUE(promptData);
        ASSERT_TRUE(shared.setValue(QString::fromLatin1(promptPreferenceKeys::kPromptConfiguration), *promptData));

    }

    // The system message of one chat request to the fake provider, and its user message when
    // that is a text.
    QPair<QString, QString> chatMessages(int index) const
    {
        const QJsonArray messages = m_provider.requestJson(index).value("messages").toArray();
        return {messages.at(0).toObject().value("content").toString(),
                messages.at(1).toObject().value("content").toString()};
    }

    // Two dictations of the last hour with personal numbers in the program's history, and the
    // counters one short of a summary (with a profile just made, so none is due).
    void seedTheLastHour()
    {
        const AppPaths paths = AppPaths::fromEnvironment(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier));
        PersistenceController persistence(PersistenceController::applicationFolder(paths));
        RecordingRepository rows(persistence.container());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const auto &[minutesAgo, text] : {std::pair{20, QStringLiteral("Call me back on 13812345678 please")},
                                               std::pair{10, QStringLiteral("The token is sk_live0123456789abcdefXYZ")}}) {
            Recording row;
            row.id = QUuid::createUuid();
            row.createdAt = now.addSecs(-60 * minutesAgo);
            row.originalText = text;
            ASSERT_FALSE(rows.insert(row));
        }
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("contextProfile.utteranceCount", qint64(9)));
        ASSERT_TRUE(shared.setValue("contextProfile.lastProfileDate", now));
    }

    bool waitForLine(const QString &line, int timeoutMs = kTimeoutMs)
    {
        return m_program.waitForLine(QRegularExpression(QRegularExpression::escape(line)), timeoutMs);
    }

    // Waits until one of the program's shown accessibles is named `name`; says what was shown
    // instead when none is. The names seen meanwhile are added to `seenNames` (may be null).
    ::testing::AssertionResult waitForShown(const QString &name, QStringList *seenNames = nullptr)
    {
        QStringList ownSeen;
        QStringList &seen = seenNames ? *seenNames : ownSeen;
        const bool isShown = QTest::qWaitFor(
            [&] {
                for (const ShownAccessible &item : shownAccessibles(m_program.processId())) {
                    if (!item.name.isEmpty() && !seen.contains(item.name))
                        seen << item.name;
                    if (item.name == name)
                        return true;
                }
                return false;
            },
            kTimeoutMs);
        if (isShown)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << name.toStdString() << " among "
                                             << seen.join(QStringLiteral(" | ")).toStdString();
    }

    // A few seconds of espeak-ng speech at the microphone's rate (a second with `m_isShortTake`).
    std::vector<float> speech()
    {
        return spokenSpeech(m_folder.path(), QStringLiteral("take"),
                            m_isShortTake ? QStringLiteral("Hello there")
                                          : QStringLiteral("Please send the quarterly report to everyone "
                                                           "in the office before the end of the day"),
                            kMicRate);
    }

    // Starts the program, brings the target to the front (`focusTarget`, called before and
    // after the program starts, since its start may take the focus), then holds the hotkey while
    // espeak-ng speech plays into the virtual microphone and lets go.
    void dictateInto(const std::function<void()> &focusTarget)
    {
        launchWith(focusTarget);
        if (HasFatalFailure())
            return;
        speakOneTake();
    }

    // The program running with the target in front, and a quiet room at the microphone (one
    // giving exact zeros counts as broken) until a take plays the words.
    void launchWith(const std::function<void()> &focusTarget)
    {
        configure();
        if (HasFatalFailure())
            return;
        if (m_configureMore)
            m_configureMore();
        if (HasFatalFailure())
            return;
        m_words.emplace(speech());
        ASSERT_GT(m_words->size(), std::size_t((m_isShortTake ? 0.5 : 3) * kMicRate)) << "espeak-ng and sox made no speech";
        m_microphone.emplace(qEnvironmentVariable("WD_MIC_FIFO"), m_words->source());

        focusTarget();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(m_program.start());
        ASSERT_TRUE(m_program.waitForLine(
            QRegularExpression(R"(\[Permissions\] source=refresh .*listenEligible=true)"), kTimeoutMs))
            << m_program.output().toStdString();
        QTest::qWait(500);
        focusTarget();
        if (HasFatalFailure())
            return;
        QTest::qWait(300);
    }

    // Presses the hotkey, plays the words once the recording runs, and lets go after them (at
    // once when `release` is off: the caller lets go).
    void speakOneTake(bool release = true)
    {
        const qsizetype started = m_program.output().count(kRecordingStarted);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Alt_L")}), 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(kRecordingStarted) > started; }, kTimeoutMs))
            << m_program.output().toStdString();
        m_words->play(m_microphone->framesWritten());
        QTest::qWait(int(m_words->size() * 1000 / kMicRate) + 400);
        if (release)
            releaseHotkey();
    }

    static void releaseHotkey()
    {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("Alt_L")}), 0);
    }

    // Stops the program, then: one history row with `text` and its WAV, and one dictation in the
    // statistics.
    void expectOneStoredTake(const QString &text = QString::fromLatin1(kTranscript))
    {
        expectStoredTakes({text});
    }

    // Stops the program, then: one history row for each text (in any order), each with its WAV,
    // and as many dictations in the statistics.
    void expectStoredTakes(QStringList texts)
    {
        ASSERT_TRUE(m_program.stop()) << m_program.output().toStdString();
        const AppPaths paths = AppPaths::fromEnvironment(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier));
        PersistenceController persistence(PersistenceController::applicationFolder(paths));
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        PreferenceStore standard(m_folder.filePath(QStringLiteral("standard.json")));
        DashboardStatsStore stats(shared, SystemClock::instance());
        FakeAudioClipPlayerFactory players;
        HistoryPlayback playback(players, SystemClock::instance(), [](const QString &key) { return key; });
        HistoryStore history(HistoryStore::Dependencies{persistence, standard, stats, playback, SystemClock::instance()});

        QStringList stored;
        for (const Recording &row : history.recordings()) {
            stored << row.preferredText();
            EXPECT_GT(row.durationSeconds, m_isShortTake ? 0.5 : 3.0);
            ASSERT_TRUE(row.audioFilePath);
            QFile wav(*row.audioFilePath);
            ASSERT_TRUE(wav.open(QIODevice::ReadOnly)) << row.audioFilePath->toStdString();
            EXPECT_TRUE(wav.read(4) == "RIFF");
        }
        stored.sort();
        texts.sort();
        EXPECT_EQ(stored, texts);
        EXPECT_EQ(stats.payload().events.size(), texts.size());
    }

    // Brings the first visible window of `process` to the front.
    static void activateWindowOf(const QProcess &process)
    {
        const QString window = runCommand(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--pid"), QString::number(process.processId())})
                                   .section(QLatin1Char('\n'), 0, 0)
                                   .trimmed();
        ASSERT_FALSE(window.isEmpty()) << process.program().toStdString() << " showed no window";
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}),
                  0);
    }

    // The names of the windows every program on the accessibility bus shows, one a line: the
    // capsule names itself after what it says when it counts the waiting results.
    static QString accessibleWindowNames()
    {
        return runCommand(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral(
                 "addr=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus "
                 "--method org.a11y.Bus.GetAddress | sed -e \"s/^('//\" -e \"s/',)$//\"); "
                 "root=/org/a11y/atspi/accessible/root; "
                 "for bus in $(gdbus call --address \"$addr\" --dest org.a11y.atspi.Registry --object-path $root "
                 "--method org.a11y.atspi.Accessible.GetChildren | grep -o \"':[0-9.]*'\" | tr -d \"'\"); do "
                 "for path in $(gdbus call --address \"$addr\" --dest $bus --object-path $root "
                 "--method org.a11y.atspi.Accessible.GetChildren 2>/dev/null | grep -o \"'/org/a11y/[^']*'\" "
                 "| tr -d \"'\"); do "
                 "gdbus call --address \"$addr\" --dest $bus --object-path $path --method "
                 "org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Name 2>/dev/null; "
                 "done; done")});
    }

    // The ids of the popup menus shown on the screen (openbox's window menu is one), one a line.
    static QString shownPopupMenus()
    {
        return runCommand(QStringLiteral("sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("for w in $(xwininfo -root -children | grep -o '^ *0x[0-9a-f]*'); do "
                                          "xwininfo -id $w | grep -q IsViewable && xprop -id $w _NET_WM_WINDOW_TYPE "
                                          "| grep -q POPUP_MENU && echo $w; done")});
    }

    // Starts a terminal (no accessibility tree, so nothing can be written into it) and waits for
    // its window.
    void startTerminal(QProcess &xterm)
    {
        xterm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        xterm.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("cat")});
        ASSERT_TRUE(xterm.waitForStarted());
    }

    // The interface in English, so the result panel's buttons have known names.
    void speakEnglish()
    {
        m_configureMore = [] {
            PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
            ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        };
    }

    // Presses the shown result panel's Copy button; the clipboard then holds `text`.
    void copyFromTheResultPanel(const QString &text)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return pressShownButtonOf(m_program.processId(), QStringLiteral("Copy")); },
                                    kTimeoutMs))
            << "no Copy button shown\n" << m_program.output().toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return clipboardText() == text; }, kTimeoutMs))
            << "clipboard: " << clipboardText().toStdString();
    }

    // A row of the program's history from an earlier day, with this text as its transcript.
    static QUuid storeHistoryRow(const QString &text)
    {
        const AppPaths paths = AppPaths::fromEnvironment(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier));
        PersistenceController persistence(PersistenceController::applicationFolder(paths));
        RecordingRepository rows(persistence.container());
        Recording row;
        row.id = QUuid::createUuid();
        row.createdAt = QDateTime::currentDateTimeUtc().addDays(-1);
        row.originalText = text;
        EXPECT_FALSE(rows.insert(row));
        return row.id;
    }

    // The history row `id` as the program left it, read once it has quit.
    static std::optional<Recording> storedRow(const QUuid &id)
    {
        const AppPaths paths = AppPaths::fromEnvironment(QString::fromLatin1(BundleInfo::kReleaseBundleIdentifier));
        PersistenceController persistence(PersistenceController::applicationFolder(paths));
        RecordingRepository rows(persistence.container());
        const auto fetched = rows.fetch(RecordingRepository::Order::newestFirst);
        const auto *list = std::get_if<QList<Recording>>(&fetched);
        if (!list)
            return std::nullopt;
        for (const Recording &row : *list) {
            if (row.id == id)
                return row;
        }
        return std::nullopt;
    }

    qsizetype shownResultPanels()
    {
        return m_program.output().count(QRegularExpression(R"(\[ResultPanel\] show chars=)"));
    }

    // The reply assistant switched on in the labs, as a user does in the settings, over the
    // provider's speech model and either its language model (the conversation is read as text)
    // or only its vision (a picture of the window is sent); the interface in English.
    void configureReply(bool withLanguage)
    {
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        ASSERT_TRUE(shared.setValue("Talvenor.labsEnabled", true));
        ASSERT_TRUE(shared.setValue("Talvenor.labsReplyAssistantEnabled", true));
        MultimodalConfig config = customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1"));
        if (withLanguage)
            config.language = config.speechRecognition;
        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, config, QString::fromLatin1(kApiKey),
                                       {ModelRole::speechRecognition, withLanguage ? ModelRole::language : ModelRole::vision}));
    }

    // The chat in front at (100, 100) with its composer focused, and the cover laid over its
    // lower right part without taking the focus.
    static void arrangeChat(const QString &chatWindow, const QString &coverWindow)
    {
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), chatWindow, QStringLiteral("100"), QStringLiteral("100")});
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowmove"), coverWindow, QStringLiteral("500"), QStringLiteral("400")});
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), chatWindow}), 0);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), coverWindow}), 0);
    }

    // Says the reply command with the chat in front; the provider then drafts `draft`, when
    // there is one to draft.
    void speakTheReplyCommand(const QString &chatWindow, const QString &coverWindow,
                              const std::optional<QString> &draft = std::nullopt)
    {
        m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("帮我回复 tell them I will bring chips")}));
        // Drafting models answer in the JSON the reply prompt asks for.
        if (draft)
            m_provider.queueAnswer(FakeProviderAnswer::text(
                {QString::fromUtf8(QJsonDocument(QJsonObject{{"reply", *draft}}).toJson(QJsonDocument::Compact))}));
        dictateInto([&] { arrangeChat(chatWindow, coverWindow); });
    }

    // Says the reply command into the chat (the provider drafts `draft`) and waits for the draft
    // in the result panel.
    void sayTheReplyCommand(const QString &chatWindow, const QString &coverWindow, const QString &draft)
    {
        speakTheReplyCommand(chatWindow, coverWindow, draft);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] reply ready chars=%1 ").arg(draft.size())))
            << m_program.output().toStdString();
        ASSERT_EQ(m_provider.requests().size(), 2) << m_program.output().toStdString();
        EXPECT_TRUE(m_provider.violations().isEmpty()) << m_provider.violations().join('\n').toStdString();
    }

    static constexpr QLatin1StringView kRecordingStarted{"[App] Recording started after first audio buffer"};

    QTemporaryDir m_folder;
    QObject m_keyringOwner;
    // A test's own settings on top of configure(), before the program starts.
    std::function<void()> m_configureMore;
    // Takes of a second of speech instead of a few, for tests that make many.
    bool m_isShortTake = false;
    // The key configure() stores.
    QString m_apiKey = QString::fromLatin1(kApiKey);
    FakeOpenAICompatibleServer m_provider;
    LaunchedProgram m_program;
    std::optional<SpeechCue> m_words;
    std::optional<PacedMicFeeder> m_microphone;
};

TEST_F(Dictation, HeldHotkeyAndSpeechPutTheProvidersTextIntoTheFocusedFieldAndTheHistory)
{
    DesktopTextApplication field;
    dictateInto([&] {
        ASSERT_FALSE(field.activate().isEmpty())
            << runCommand(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")})
                   .toStdString();
    });
    ASSERT_FALSE(HasFatalFailure());

    // The field reads back the provider's text, by the program's own check and by the field's.
    ASSERT_TRUE(field.waitForOutput(QByteArray("line.text=") + kTranscript + '\n')) << m_program.output().toStdString();
    EXPECT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[App\] Final text insertion \(\d+ chars, replacesLive=false\): verified)"),
                                      kTimeoutMs))
        << m_program.output().toStdString();

    // One request, with the key and the take's audio.
    ASSERT_EQ(m_provider.requests().size(), 1) << m_program.output().toStdString();
    EXPECT_EQ(m_provider.requests().first().header("Authorization"), QByteArray("Bearer ") + kApiKey);
    ASSERT_EQ(m_provider.receivedSamples().size(), 1);
    EXPECT_GT(m_provider.receivedSamples().first().size(), std::size_t(3 * 16000));
    EXPECT_TRUE(m_provider.violations().isEmpty()) << m_provider.violations().join('\n').toStdString();

    // A moment after the take, with nothing recorded or processed, its freed heap goes back once.
    const QString released = QStringLiteral("[Memory] released idle heap");
    ASSERT_TRUE(waitForLine(released)) << m_program.output().toStdString();
    const QString output = m_program.output();
    EXPECT_GT(output.indexOf(released), output.indexOf(QStringLiteral("[App] Final text insertion")));
    EXPECT_EQ(output.count(released), 1);

    // The history row and the statistics are written once the text is delivered.
    expectOneStoredTake();
}

// A speech-only set-up: the speech role on the user's provider, the language role left as it
// came with no key and the enhancement switched on. The take needs no enhancement: the one
// request is the speech request, the text lands verified and no enhancement notice shows.
TEST_F(Dictation, ASpeechOnlySetUpSendsNoLanguageRequestAndShowsNoEnhancementNotice)
{
    m_configureMore = [this] {
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        MultimodalConfig config = customSpeechService(m_provider.baseUrl() + QStringLiteral("/v1"));
        // The language role's address is the fake too: a request without a key would still show.
        config.language = ModelRoleConfiguration{MultimodalProvider::dashscope, m_provider.baseUrl() + QStringLiteral("/v1"),
                                                 QStringLiteral("qwen3.8-flash"), {}};
        ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner, config, m_apiKey));
        PromptConfiguration prompts = PromptConfiguration::defaultConfiguration(BaseInstructionTemplate::faithful);
        prompts.aiEnhancementEnabled = true;
        const std::optional<QByteArray> promptData = PromptConfigurationCoding::encode(prompts);
        ASSERT_TRUE(promptData);
        ASSERT_TRUE(shared.setValue(QString::fromLatin1(promptPreferenceKeys::kPromptConfiguration), *promptData));
    };
    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(field.waitForOutput(QByteArray("line.text=") + kTranscript + '\n')) << m_program.output().toStdString();
    ASSERT_TRUE(m_program.waitForLine(QRegularExpression(R"(\[App\] Final text insertion \(\d+ chars, replacesLive=false\): verified)"),
                                      kTimeoutMs))
        << m_program.output().toStdString();
    // Whatever notice follows the take shows within this.
    QTest::qWait(1500);
    const QString notice = QStringLiteral("AI enhancement failed; the plain transcript was used");
    for (const ShownAccessible &item : shownAccessibles(m_program.processId()))
        EXPECT_NE(item.name, notice);
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("stage=final_enhancement"))) << m_program.output().toStdString();
    ASSERT_EQ(m_provider.requests().size(), 1) << m_program.output().toStdString();
    EXPECT_EQ(m_provider.receivedSamples().size(), 1);
    expectOneStoredTake();
}

// The answer of one take arrives while the user already holds the hotkey for the next: it is
// written without the held key (the field reads letters, never Alt+letters, and no window menu
// opens for Alt+Space), the program's own keys never read as the hotkey used with another key, so
// the new take goes on, and both texts land in the field in order.
TEST_F(Dictation, AnAnswerArrivingWhileTheHotkeyIsHeldForTheNextTakeLandsAfterItsRelease)
{
    using namespace std::chrono_literals;
    m_provider.queueAnswer(FakeProviderAnswer::delayedText({QStringLiteral("First take.")}, 2500ms));
    m_provider.queueAnswer(FakeProviderAnswer::delayedText({QStringLiteral("Second take.")}, 2500ms));
    DesktopTextApplication field;
    launchWith([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());

    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.requests().size() == 1; }, kTimeoutMs))
        << m_program.output().toStdString();
    QElapsedTimer sinceFirstRequest;
    sinceFirstRequest.start();
    QTest::qWait(1000);
    speakOneTake(false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(sinceFirstRequest.elapsed(), 3500) << "the first answer must arrive while the hotkey is held";
    releaseHotkey();
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_TRUE(field.waitForOutput("line.text=First take.\n")) << m_program.output().toStdString();
    EXPECT_TRUE(field.waitForOutput("line.text=First take.Second take.\n")) << m_program.output().toStdString();
    EXPECT_EQ(shownPopupMenus(), QString()) << "the window manager's menu was opened over the field";
    const QRegularExpression verified(R"(\[App\] Final text insertion \(\d+ chars, replacesLive=false\): verified)");
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(verified) == 2; }, kTimeoutMs))
        << m_program.output().toStdString();
    EXPECT_EQ(m_provider.requests().size(), 2) << m_program.output().toStdString();
    expectStoredTakes({QStringLiteral("First take."), QStringLiteral("Second take.")});
}

// A dictation enhanced by the language model at the real-time context level: the model is told
// which window the user was writing in, as the environment paragraph of the prompt that goes with
// the audio. The take is the tenth since the last summary, so the context memory then sums up the
// last hour: the personal numbers of the earlier dictations are masked before they leave, and no
// key travels in any request's text.
TEST_F(Dictation, TheEnhancementPromptNamesTheFocusedWindowAndTheContextMemorySendsNoPersonalNumbers)
{
    m_configureMore = [this] {
        configurePromptedProvider();
        if (!HasFatalFailure())
            seedTheLastHour();
    };
    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral("<transcription>Enhanced take.</transcription>")}));
    m_provider.queueAnswer(FakeProviderAnswer::text({QStringLiteral(R"({"topic": "callbacks", "entityCloud": ["token"]})")}));

    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(field.waitForOutput("line.text=Enhanced take.\n")) << m_program.output().toStdString();
    ASSERT_TRUE(waitForLine(QStringLiteral("[ContextProfile] Snapshot generated: topic=callbacks")))
        << m_program.output().toStdString();
    ASSERT_EQ(m_provider.requests().size(), 2) << m_program.output().toStdString();
    EXPECT_TRUE(m_program.output().contains(QStringLiteral("context level: Current screen"))) << m_program.output().toStdString();

    // The audio's request: the enhancement prompt names the focused window.
    ASSERT_EQ(m_provider.receivedSamples().size(), 1);
    const QString enhancementPrompt = chatMessages(0).first;
    EXPECT_TRUE(enhancementPrompt.contains(QRegularExpression(
        QStringLiteral("\n\n## Where the user is writing\nApplication: [^\n]+; Window: qt_text_app\n\n"))))
        << enhancementPrompt.toStdString();

    // The snapshot's request: the last hour's dictations, masked, this take's included (it is
    // counted once its history row is stored).
    const auto [snapshotSystem, snapshotMessage] = chatMessages(1);
    EXPECT_TRUE(snapshotSystem.contains(QStringLiteral("\"entityCloud\""))) << snapshotSystem.toStdString();
    EXPECT_EQ(snapshotMessage, QStringLiteral("Call me back on [手机号] please\nThe token is [密钥]\nEnhanced take."));

    for (const FakeHttpRequest &request : m_provider.requests()) {
        EXPECT_FALSE(request.body.contains(kApiKey)) << request.body.left(2000).toStdString();
        EXPECT_FALSE(request.body.contains("13812345678")) << request.body.left(2000).toStdString();
        EXPECT_FALSE(request.body.contains("sk_live0123456789")) << request.body.left(2000).toStdString();
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ") + kApiKey);
    }
    EXPECT_TRUE(m_provider.violations().isEmpty()) << m_provider.violations().join('\n').toStdString();
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("13812345678"))) << "a personal number reached the log";
}

// The same road into a GTK program: zenity's entry takes the text through the accessibility bus
// and hands back what its field holds when the user confirms it.
TEST_F(Dictation, HeldHotkeyAndSpeechPutTheProvidersTextIntoAGtkEntry)
{
    QProcess zenity;
    zenity.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    zenity.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text"), QStringLiteral("name")});
    ASSERT_TRUE(zenity.waitForStarted());
    dictateInto([&] { activateWindowOf(zenity); });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(m_program.waitForLine(
        QRegularExpression(R"(\[App\] Final text insertion \(\d+ chars, replacesLive=false\): verified)"), kTimeoutMs))
        << m_program.output().toStdString();
    // Confirming the entry makes zenity print what its field holds.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}), 0);
    ASSERT_TRUE(zenity.waitForFinished(kTimeoutMs));
    EXPECT_EQ(QString::fromUtf8(zenity.readAllStandardOutput()).trimmed(), QString::fromLatin1(kTranscript));
    EXPECT_EQ(m_provider.requests().size(), 1);
}

// Busy loops on every core for as long as it lives: the desktop of a user whose machine is loaded.
class CpuLoad {
public:
    CpuLoad()
    {
        for (int core = 0; core < QThread::idealThreadCount(); ++core) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_loops.push_back(std::move(loop));
        }
    }
    ~CpuLoad()
    {
        for (const std::unique_ptr<QProcess> &loop : m_loops) {
            loop->kill();
            loop->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

// The text and the selected length of the focused text field of `processId`, as a screen reader
// reads them; none without one.
struct FieldReading {
    QString text;
    int selectedLength = 0;
};

std::optional<FieldReading> readEditableField(AtspiAccessible *node, int depth)
{
    if (depth > 25)
        return std::nullopt;
    std::unique_ptr<AtspiStateSet, decltype(&g_object_unref)> states(atspi_accessible_get_state_set(node), g_object_unref);
    if (states && atspi_state_set_contains(states.get(), ATSPI_STATE_EDITABLE)
        && atspi_state_set_contains(states.get(), ATSPI_STATE_FOCUSED)) {
        if (AtspiText *text = atspi_accessible_get_text_iface(node)) {
            FieldReading reading;
            gchar *value = atspi_text_get_text(text, 0, -1, nullptr);
            reading.text = QString::fromUtf8(value);
            g_free(value);
            const int selections = atspi_text_get_n_selections(text, nullptr);
            for (int i = 0; i < selections; ++i) {
                AtspiRange *range = atspi_text_get_selection(text, i, nullptr);
                if (range)
                    reading.selectedLength += range->end_offset - range->start_offset;
                g_free(range);
            }
            g_object_unref(text);
            return reading;
        }
    }
    const int count = atspi_accessible_get_child_count(node, nullptr);
    for (int i = 0; i < count; ++i) {
        OwnedAccessible child(atspi_accessible_get_child_at_index(node, i, nullptr), g_object_unref);
        if (!child)
            continue;
        if (std::optional<FieldReading> found = readEditableField(child.get(), depth + 1))
            return found;
    }
    return std::nullopt;
}

std::optional<FieldReading> editableFieldOf(qint64 processId)
{
    std::optional<FieldReading> reading;
    talvenor::testing::anyApplicationOf(processId, [&](AtspiAccessible *application) {
        reading = readEditableField(application, 0);
        return reading.has_value();
    });
    return reading;
}

enum class LoadedField { gtkEntry, qtLine };

class TakesUnderLoad : public Dictation, public ::testing::WithParamInterface<LoadedField> {};

// Twenty takes in a row into another program's field while every core is busy: each lands, is
// read back once the field has settled and ends verified; the program selects nothing of the
// user's text and opens no result panel, and the field holds the twenty texts in order.
TEST_P(TakesUnderLoad, EndVerifiedWithNoPanelAndNothingSelected)
{
    constexpr int kTakes = 20;
    m_isShortTake = true;
    QProcess zenity;
    std::optional<DesktopTextApplication> qtField;
    qint64 fieldProcess = 0;
    if (GetParam() == LoadedField::gtkEntry) {
        zenity.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        zenity.start(QStringLiteral("zenity"), {QStringLiteral("--entry"), QStringLiteral("--text"), QStringLiteral("name")});
        ASSERT_TRUE(zenity.waitForStarted());
        fieldProcess = zenity.processId();
        launchWith([&] { activateWindowOf(zenity); });
    } else {
        qtField.emplace(QStringList{}, 300);
        fieldProcess = qtField->processId();
        launchWith([&] { ASSERT_FALSE(qtField->activate().isEmpty()); });
    }
    ASSERT_FALSE(HasFatalFailure());

    const CpuLoad load;
    const QRegularExpression finalLine(R"(\[App\] Final text insertion \(\d+ chars, replacesLive=\w+\): (\w+))");
    QString expected;
    for (int take = 1; take <= kTakes; ++take) {
        const QString text = QStringLiteral("Take %1.").arg(take);
        m_provider.queueAnswer(FakeProviderAnswer::text({text}));
        speakOneTake();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_program.output().count(finalLine) == take; }, kTimeoutMs))
            << "take " << take << "\n" << m_program.output().toStdString();
        expected += text;
        // A loaded program may miss one call of the bus: it is asked again.
        std::optional<FieldReading> field;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (field = editableFieldOf(fieldProcess)).has_value(); }, kTimeoutMs))
            << "take " << take << ": no focused field\n" << m_program.output().toStdString();
        EXPECT_EQ(field->selectedLength, 0) << "take " << take << ": the program selected the user's text";
        EXPECT_EQ(field->text, expected) << "take " << take;
    }
    QStringList results;
    for (auto match = finalLine.globalMatch(m_program.output()); match.hasNext();)
        results << match.next().captured(1);
    EXPECT_EQ(results, QStringList(kTakes, QStringLiteral("verified"))) << m_program.output().toStdString();
    EXPECT_EQ(shownResultPanels(), 0) << m_program.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fields, TakesUnderLoad, ::testing::Values(LoadedField::gtkEntry, LoadedField::qtLine),
                         [](const ::testing::TestParamInfo<LoadedField> &info) {
                             return std::string(info.param == LoadedField::gtkEntry ? "GtkEntry" : "QtLine");
                         });

// "Click to edit" on the completed capsule of a take that landed: the panel opens with the
// keyboard and an editable text (nothing of the field is selected meanwhile); what the user types
// shows in the panel's text, and the apply button writes the edited text over the take's own text
// in the field.
TEST_F(Dictation, ClickToEditOpensAnEditableTextAndApplyingWritesTheEditIntoTheField)
{
    speakEnglish();
    m_isShortTake = true;
    m_provider.setDefaultAnswer(FakeProviderAnswer::text({QStringLiteral("Hello there.")}));
    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(field.waitForOutput("line.text=Hello there.\n")) << m_program.output().toStdString();

    std::optional<QRect> capsule;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (capsule = shownWindowNamed(m_program.processId(), QStringLiteral("Click to edit"))).has_value(); },
        kTimeoutMs))
        << accessibleWindowNames().toStdString() << m_program.output().toStdString();
    clickAt(capsule->center());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=12 activating=true"))) << m_program.output().toStdString();
    const std::optional<FieldReading> untouched = editableFieldOf(field.processId());
    ASSERT_TRUE(untouched);
    EXPECT_EQ(untouched->selectedLength, 0) << "the field's text was selected";

    // The user types at the end of the panel's text.
    ASSERT_TRUE(QTest::qWaitFor([&] { return activeWindow() != field.waitForWindow(); }, kTimeoutMs))
        << "the panel never took the keyboard";
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+End")}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral(" Bye.")}), 0);
    const QString edited = QStringLiteral("Hello there. Bye.");
    const auto panelShows = [&] {
        for (const ShownAccessible &item : shownAccessibles(m_program.processId())) {
            if (item.content == edited)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(panelShows, kTimeoutMs)) << "the panel's text did not take the typing";

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pressShownButtonOf(m_program.processId(), QStringLiteral("Insert into qt_text_app")); }, kTimeoutMs))
        << accessibleWindowNames().toStdString() << m_program.output().toStdString();
    EXPECT_TRUE(field.waitForOutput("line.text=Hello there. Bye.\n", kTimeoutMs)) << m_program.output().toStdString();
    expectOneStoredTake(edited);
}

// The program as a user's machine has it: installed into a prefix that is then moved elsewhere,
// run without any library path or resource folder of the environment. Its library path, string
// tables, BundleInfo.json and VAD model can only come from the moved prefix: an installed
// program never reads the source or build tree's resources (the trees themselves stay where
// they are, which a test run cannot change).
TEST_F(Dictation, AnInstalledProgramMovedAwayFromItsPrefixPutsTheProvidersTextIntoTheField)
{
    QTemporaryDir root;
    const QString staged = root.filePath(QStringLiteral("staged"));
    const QString moved = root.filePath(QStringLiteral("moved"));
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), buildDir(), QStringLiteral("--component"),
                                            QStringLiteral("program"), QStringLiteral("--prefix"), staged});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();
    ASSERT_TRUE(QDir().rename(staged, moved));
    // Inherited by the program: nothing may point it back at the build.
    qunsetenv("LD_LIBRARY_PATH");
    qunsetenv("TALVENOR_RESOURCE_DIRS");
    m_program.setExecutable(QDir(moved).filePath(QStringLiteral("bin/talvenor")));

    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(field.waitForOutput(QByteArray("line.text=") + kTranscript + '\n')) << m_program.output().toStdString();
    // ONNX Runtime is loaded only by the voice-activity helper installed beside the program,
    // along the helper's own run path: that path leads to the prefix's copy, and the program
    // itself never maps one.
    const QString helper = QDir(moved).filePath(QStringLiteral("bin/talvenor-voice-activity"));
    for (const QString &executable : {QDir(moved).filePath(QStringLiteral("bin/talvenor")), helper}) {
        QProcess elf;
        elf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), executable});
        ASSERT_TRUE(elf.waitForFinished(10000));
        EXPECT_TRUE(elf.readAllStandardOutput().contains("[$ORIGIN/../lib]")) << executable.toStdString()
                                                                                << "'s run path is not its prefix";
    }
    EXPECT_TRUE(QFile::exists(QDir(moved).filePath(QStringLiteral("lib/libonnxruntime.so.1"))));
    QFile maps(QStringLiteral("/proc/%1/maps").arg(m_program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("libonnxruntime")) << "the program mapped ONNX Runtime itself";
    // Its string tables: the provider's name in a log line is the table's text, not its key.
    const QString output = m_program.output();
    EXPECT_TRUE(output.contains(QStringLiteral("Sending POST to "))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("provider.custom"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("BundleInfo.json not found"))) << output.toStdString();

    // This route does not segment; the installed VAD model, opened as the program's segmentation
    // opens it from the moved prefix in the installed helper, rates speech.
    SileroDetectorSource detectors(Bundle(Bundle::rootsForProgramIn(QDir(moved).filePath(QStringLiteral("bin")))), helper);
    VoiceDetectorCreation created = detectors.create();
    auto *detector = std::get_if<std::unique_ptr<VoiceDetector>>(&created);
    ASSERT_TRUE(detector && *detector) << "the installed VAD model does not load";
    const std::vector<float> window(VoiceDetector::kWindowSamples, 0.0f);
    EXPECT_TRUE(std::holds_alternative<float>((*detector)->speechProbability(window)));
}

// A terminal without an accessibility tree is no place to write: nothing is typed into it, the
// take with its text is kept in the history all the same, and the text opens in the result panel.
TEST_F(Dictation, ATerminalWithoutAccessibilityGetsNothingTypedAndTheTextOpensInTheResultPanel)
{
    speakEnglish();
    QProcess xterm;
    xterm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("cat")});
    ASSERT_TRUE(xterm.waitForStarted());
    dictateInto([&] { activateWindowOf(xterm); });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Processing queued recording "))) << m_program.output().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.requests().size() == 1; }, kTimeoutMs))
        << m_program.output().toStdString();
    QTest::qWait(1500);
    // The field was refused when the recording started, so the text had nowhere to be written.
    EXPECT_TRUE(m_program.output().contains(QStringLiteral("has no accessibility tree"))) << m_program.output().toStdString();
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("[App] Final text insertion")))
        << m_program.output().toStdString();
    // Done transcribing, the text opens in the result panel, which takes the keyboard.
    EXPECT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=%1 activating=true")
                                .arg(QString::fromUtf8(kTranscript).size())))
        << m_program.output().toStdString();
    // The panel says why it opened, and draws all of it in the two lines of its row: the lines the
    // sentence takes at the row's width in the default theme's body font are on the screen there.
    const QString reason = QStringLiteral(
        "Nothing was typed: this program does not show Talvenor its text fields. Copy the text from here.");
    EXPECT_TRUE(waitForShown(reason));
    if (const std::optional<QRect> row = shownFrameOf(m_program.processId(), reason)) {
        const int lines = laidOutLineCount(reason, resultPanelLayout::resultBodyFont(builtDefaultTheme()), row->width());
        EXPECT_LE(lines, 2);
        int drawn = 0;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (drawn = drawnLinesIn(*row)) == lines; }, kTimeoutMs))
            << drawn << " lines drawn of the " << lines << " the sentence takes";
    } else {
        ADD_FAILURE() << "the reason has no place on the screen";
    }
    expectOneStoredTake();
    xterm.kill();
    xterm.waitForFinished();
}

// The text the terminal could not take is the user's to copy: the panel's Copy puts exactly that
// text on the clipboard, for another program to paste, and puts the panel away.
TEST_F(Dictation, TheResultPanelsCopyPutsTheTerminalsTextOnTheClipboard)
{
    speakEnglish();
    QProcess xterm;
    startTerminal(xterm);
    ASSERT_FALSE(HasFatalFailure());
    dictateInto([&] { activateWindowOf(xterm); });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=%1 ").arg(QString::fromUtf8(kTranscript).size())))
        << m_program.output().toStdString();
    copyFromTheResultPanel(QString::fromLatin1(kTranscript));
    ASSERT_FALSE(HasFatalFailure());
    // Put away, the panel offers nothing more to press.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !pressShownButtonOf(m_program.processId(), QStringLiteral("Copy")); },
                                kTimeoutMs));
    EXPECT_EQ(shownResultPanels(), 1);
    expectOneStoredTake();
    xterm.kill();
    xterm.waitForFinished();
}

// Two takes the terminal could not take: the second result waits while the first is open, and
// comes up with its own text once the first is done with; neither is lost.
TEST_F(Dictation, TwoResultsThatCouldNotBeWrittenArePresentedOneAfterTheOther)
{
    using namespace std::chrono_literals;
    const QString first = QStringLiteral("First take.");
    const QString second = QStringLiteral("The second take, a longer one.");
    // The first answer comes after the second take is recorded, so both wait at once.
    m_provider.queueAnswer(FakeProviderAnswer::delayedText({first}, 9000ms));
    m_provider.queueAnswer(FakeProviderAnswer::text({second}));
    speakEnglish();
    QProcess xterm;
    startTerminal(xterm);
    ASSERT_FALSE(HasFatalFailure());
    launchWith([&] { activateWindowOf(xterm); });
    ASSERT_FALSE(HasFatalFailure());
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.requests().size() == 1; }, kTimeoutMs))
        << m_program.output().toStdString();
    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(shownResultPanels(), 0) << "the first answer came before the second take was recorded";

    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=%1 ").arg(first.size())))
        << m_program.output().toStdString();
    // The second answer is in, and waits behind the open panel.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.requests().size() == 2; }, kTimeoutMs))
        << m_program.output().toStdString();
    QTest::qWait(2000);
    EXPECT_EQ(shownResultPanels(), 1) << m_program.output().toStdString();
    copyFromTheResultPanel(first);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=%1 ").arg(second.size())))
        << m_program.output().toStdString();
    copyFromTheResultPanel(second);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(shownResultPanels(), 2) << m_program.output().toStdString();
    expectStoredTakes({first, second});
    xterm.kill();
    xterm.waitForFinished();
}

// The field's program quits while the provider is still answering: there is no field left to
// write into, so the text comes up in the result panel, to be copied all the same.
TEST_F(Dictation, AFieldWhoseProgramQuitBeforeTheAnswerGetsTheTextInTheResultPanel)
{
    using namespace std::chrono_literals;
    m_provider.setDefaultAnswer(FakeProviderAnswer::delayedText({QString::fromLatin1(kTranscript)}, 5000ms));
    speakEnglish();
    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.requests().size() == 1; }, kTimeoutMs))
        << m_program.output().toStdString();
    field.quit();
    ASSERT_EQ(shownResultPanels(), 0) << "the answer came before the field's program quit";

    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=%1 ").arg(QString::fromUtf8(kTranscript).size())))
        << m_program.output().toStdString();
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("): verified"))) << m_program.output().toStdString();
    copyFromTheResultPanel(QString::fromLatin1(kTranscript));
    ASSERT_FALSE(HasFatalFailure());
    expectOneStoredTake();
}

// The hotkey pressed again while a text the terminal could not take is open: the program knows it
// shows a result (its hotkey line says so), puts the panel away for the new take with what the
// panel held, and afterwards only counts both texts on the capsule; tapping it brings them back,
// the first one first.
TEST_F(Dictation, ANewTakeWhileAResultIsOpenSetsItAsideUntilTheCapsuleIsTapped)
{
    const QString second = QStringLiteral("The second take.");
    m_provider.queueAnswer(FakeProviderAnswer::text({QString::fromLatin1(kTranscript)}));
    m_provider.queueAnswer(FakeProviderAnswer::text({second}));
    speakEnglish();
    QProcess xterm;
    startTerminal(xterm);
    ASSERT_FALSE(HasFatalFailure());
    dictateInto([&] { activateWindowOf(xterm); });
    ASSERT_FALSE(HasFatalFailure());
    const QString first = QString::fromLatin1(kTranscript);
    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=%1 ").arg(first.size())))
        << m_program.output().toStdString();
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("state=showingResult")));

    speakOneTake();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(m_program.output().contains(
        QStringLiteral("[App] Hotkey event=down mode=hold phase=idle action=start state=showingResult(length=%1)")
            .arg(first.size())))
        << m_program.output().toStdString();
    EXPECT_FALSE(pressShownButtonOf(m_program.processId(), QStringLiteral("Copy"))) << "the panel stayed open";

    // Both texts wait on the capsule; neither opens by itself.
    const QString waiting = QStringLiteral("Results waiting: 2");
    std::optional<QRect> capsule;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (capsule = shownWindowNamed(m_program.processId(), waiting)).has_value(); },
                                kTimeoutMs))
        << accessibleWindowNames().toStdString() << m_program.output().toStdString();
    EXPECT_EQ(m_provider.requests().size(), 2);
    EXPECT_EQ(shownResultPanels(), 1) << m_program.output().toStdString();

    clickAt(capsule->center());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownResultPanels() == 2; }, kTimeoutMs)) << m_program.output().toStdString();
    EXPECT_TRUE(m_program.output().contains(QStringLiteral("[ResultPanel] show chars=%1 activating=true").arg(first.size())));
    copyFromTheResultPanel(first);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=%1 ").arg(second.size())))
        << m_program.output().toStdString();
    copyFromTheResultPanel(second);
    ASSERT_FALSE(HasFatalFailure());
    expectStoredTakes({first, second});
    xterm.kill();
    xterm.waitForFinished();
}

// A dictation from yesterday, opened from the floating widget's history for editing: its text
// comes up in the result panel, the user corrects it there and copies it, and the correction is
// what the history keeps for that dictation from then on.
TEST_F(Dictation, AHistoryRowOpensInTheResultPanelAndKeepsTheUsersCorrection)
{
    const QString stored = QStringLiteral("Meet me at the stattion at noon");
    const QString corrected = QStringLiteral("Meet me at the station at noon");
    QUuid row;
    m_configureMore = [&] {
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.language", "en"));
        ASSERT_TRUE(shared.setValue("Talvenor.widgetVisible", true));
        row = storeHistoryRow(stored);
    };
    DesktopTextApplication field;
    launchWith([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());

    std::optional<QRect> widget;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (widget = m_program.visibleWindow({40, 40})).has_value(); }, kTimeoutMs))
        << "the floating widget is not shown";
    clickAt(widget->center());
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressShownButtonOf(m_program.processId(), QStringLiteral("Edit")); },
                                kTimeoutMs))
        << "no Edit button in the history popover\n" << m_program.output().toStdString();
    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] show chars=%1 activating=true").arg(stored.size())))
        << m_program.output().toStdString();

    // The panel has the keyboard: the user puts the right words in and copies them.
    QTest::qWait(500);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a")}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"),
                                                           QStringLiteral("20"), corrected}),
              0);
    copyFromTheResultPanel(corrected);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(m_program.stop()) << m_program.output().toStdString();
    const std::optional<Recording> kept = storedRow(row);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->userEditedText, corrected);
    EXPECT_EQ(kept->originalText, stored);
    EXPECT_TRUE(m_provider.requests().isEmpty()) << "opening a stored text sends nothing";
}

// The provider failing: nothing is written into the field, and the take's audio is kept in the
// history (with no text) for a retry.
TEST_F(Dictation, AFailingProviderWritesNothingAndKeepsTheTake)
{
    m_provider.setDefaultAnswer(FakeProviderAnswer::failing(500, "{\"error\":\"overloaded\"}"));
    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(QTest::qWaitFor([&] { return m_provider.requests().size() >= 1; }, kTimeoutMs));
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Multimodal API error: "))) << m_program.output().toStdString();
    QTest::qWait(1500);
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("): verified"))) << m_program.output().toStdString();
    EXPECT_FALSE(field.waitForOutput(QByteArray("line.text=") + kTranscript + '\n'));
    expectOneStoredTake(QString());
}

// A provider that is asked too often answers 429 with a Retry-After: the take is sent again once
// that second is over, and its text is written once.
TEST_F(Dictation, ARateLimitedTakeIsAskedAgainAfterItsRetryAfterAndWrittenOnce)
{
    m_provider.queueAnswer(FakeProviderAnswer::failing(429, "{\"error\":\"slow down\"}", {{"Retry-After", "1"}}));
    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_TRUE(field.waitForOutput(QByteArray("line.text=") + kTranscript + '\n', kTimeoutMs))
        << m_program.output().toStdString();
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Final text insertion ("))) << m_program.output().toStdString();
    QTest::qWait(500);
    EXPECT_EQ(m_provider.requests().size(), 2);
    const QString output = m_program.output();
    EXPECT_TRUE(output.contains(QStringLiteral("[App] speech_request=rate_limited retry=1 after=1.0s"))) << output.toStdString();
    EXPECT_EQ(output.count(QStringLiteral("[App] Final text insertion (")), 1) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("[App] Multimodal API error"))) << output.toStdString();
    // The network library is told of each failure once.
    EXPECT_FALSE(output.contains(QStringLiteral("must only be called once"))) << output.toStdString();
    expectOneStoredTake();
}

// A stream cut after its first words: nothing of the take reaches the field (what the field held
// stays as it was), and the capsule says why the take failed.
TEST_F(Dictation, AStreamCutAfterTwoWordsLeavesTheFieldAsItWasWithTheReasonOnTheCapsule)
{
    speakEnglish();
    m_provider.setDefaultAnswer(FakeProviderAnswer::dropping(
        {QStringLiteral("Please "), QStringLiteral("send "), QStringLiteral("the quarterly report.")}, 2));
    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Multimodal API error: "))) << m_program.output().toStdString();
    EXPECT_TRUE(waitForShown(QStringLiteral("No connection to the service.")));
    QTest::qWait(1000);
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("[App] Final text insertion"))) << m_program.output().toStdString();
    EXPECT_FALSE(field.output().contains("Please")) << field.output().toStdString();
}

// A take that fails says why, shortly and in the interface language, on the capsule: the
// service failed, the service refused the key (and where to fix it), no connection. Nothing of
// what the server answered shows.
struct ReasonCase {
    const char *name;
    int status; // 0: nothing listens at the address
    const char *body;
    bool english;
    const char *reason;
};

class FailedTakeReason : public Dictation, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(FailedTakeReason, ShowsOnTheCapsuleWithNothingTheServerSent)
{
    const ReasonCase &reasonCase = GetParam();
    if (reasonCase.status)
        m_provider.setDefaultAnswer(FakeProviderAnswer::failing(reasonCase.status, QByteArray(reasonCase.body)));
    m_configureMore = [&] {
        PreferenceStore shared(LaunchedProgram::sharedPreferencesPath());
        ASSERT_TRUE(shared.setValue("Talvenor.language", reasonCase.english ? "en" : "zh-Hans"));
        if (!reasonCase.status) {
            ASSERT_TRUE(storeSpeechService(shared, m_keyringOwner,
                                           customSpeechService(QStringLiteral("http://127.0.0.1:1/v1")), m_apiKey));
        }
    };
    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());

    QStringList seen;
    EXPECT_TRUE(waitForShown(QString::fromUtf8(reasonCase.reason), &seen)) << m_program.output().toStdString();
    for (const QString &name : seen)
        EXPECT_FALSE(name.contains(QLatin1Char('{'))) << name.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedTakeReason,
    ::testing::Values(
        ReasonCase{"ServerFault", 500, R"({"error":{"message":"boom"}})", true,
                   "The service failed (HTTP 500). Try again later."},
        ReasonCase{"ServerFaultChinese", 500, R"({"error":{"message":"boom"}})", false, "服务出错（HTTP 500），请稍后重试。"},
        ReasonCase{"RefusedKey", 401, "", true, "The service refused the key. Check it on the External API page."},
        ReasonCase{"RefusedKeyChinese", 401, "", false, "服务拒绝了密钥，请在“外部 API”页面检查。"},
        ReasonCase{"RefusedConnection", 0, "", true, "No connection to the service."},
        ReasonCase{"RefusedConnectionChinese", 0, "", false, "无法连接到服务。"}),
    [](const ::testing::TestParamInfo<ReasonCase> &info) { return std::string(info.param.name); });

// A provider whose refusal repeats the key JSON-escaped, percent-encoded in lower case and cut
// by a line break: no piece of the key shows in the capsule, the log or any file of the user's.
TEST_F(Dictation, AKeyTheProviderEchoesInOtherSpellingsReachesNoTextShownLoggedOrStored)
{
    m_apiKey = kEchoedKey;
    const std::vector<KeySpelling> spellings = keySpellings();
    const auto spelled = [&](const char *name) {
        const auto found = std::find_if(spellings.begin(), spellings.end(),
                                        [&](const KeySpelling &spelling) { return qstrcmp(spelling.name, name) == 0; });
        return found->spell(kEchoedKey).toUtf8();
    };
    m_provider.setDefaultAnswer(FakeProviderAnswer::failing(
        401, R"({"error":{"message":"Incorrect API key provided: )" + spelled("jsonEscaped") + " (sent as "
                 + spelled("percentLowerCase") + ", " + spelled("cutByLineBreak") + R"()."}})"));
    DesktopTextApplication field;
    dictateInto([&] { ASSERT_FALSE(field.activate().isEmpty()); });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitForLine(QStringLiteral("[App] Multimodal API error: "))) << m_program.output().toStdString();

    // The capsule says the key was refused, in its own words: nothing of the provider's answer.
    QString shown;
    const bool isRefusalShown = QTest::qWaitFor(
        [&] {
            shown.clear();
            for (const ShownAccessible &accessible : shownAccessibles(m_program.processId(), ShownFilter::Everything))
                shown += accessible.name + u'\n' + accessible.content + u'\n';
            return shown.contains(QLatin1String("The service refused the key.")) || shown.contains(QStringLiteral("服务拒绝了密钥"));
        },
        kTimeoutMs);
    EXPECT_TRUE(isRefusalShown) << shown.toStdString();
    EXPECT_EQ(leakedPieces(shown, kEchoedKey), QStringList()) << shown.toStdString();
    EXPECT_EQ(leakedPieces(m_program.output(), kEchoedKey), QStringList()) << m_program.output().toStdString();
    // The log keeps the provider's answer for whoever reads it, with the key replaced.
    EXPECT_TRUE(m_program.output().contains(QLatin1String(secretRedaction::kPlaceholder))) << m_program.output().toStdString();
    ASSERT_TRUE(m_program.stop()) << m_program.output().toStdString();

    // Every file under the home folder, but for the keyring, which keeps the key by design.
    QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.contains(QLatin1String("/keyrings/")))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024 * 1024)
            continue;
        ++read;
        const QByteArray bytes = file.readAll();
        EXPECT_EQ(leakedPieces(QString::fromLatin1(bytes), kEchoedKey), QStringList()) << path.toStdString();
    }
    EXPECT_GT(read, 0);
}

// The reply command said over a chat of another program that another window partly covers: the
// draft is written from the conversation's messages, read as text (the password beside them
// never leaves), comes up in the result panel, and its Insert writes it into the chat's composer.
// The reply is kept in the history as one dictation.
TEST_F(Dictation, TheReplyCommandDraftsFromTheChatsMessagesAndInsertWritesTheDraftIntoTheComposer)
{
    const QString draft = QStringLiteral("Sure, I'll bring chips!");
    ChatProgram chat({});
    ChatProgram cover({QStringLiteral("--cover")});
    const QString chatWindow = chat.windowId();
    const QString coverWindow = cover.windowId();
    ASSERT_FALSE(chatWindow.isEmpty() || coverWindow.isEmpty());
    m_configureMore = [this] { configureReply(true); };
    sayTheReplyCommand(chatWindow, coverWindow, draft);
    ASSERT_FALSE(HasFatalFailure());

    const QByteArray request = m_provider.requests().at(1).body;
    for (const char *message : {"are you coming tonight?", "yes, at eight", "bring snacks please"})
        EXPECT_TRUE(request.contains(message)) << message << "\n" << request.toStdString();
    EXPECT_TRUE(request.contains("tell them I will bring chips")) << request.toStdString();
    EXPECT_FALSE(request.contains("hunter2")) << "the password field was read";
    EXPECT_FALSE(request.contains("image_url")) << "a picture went with the text";
    EXPECT_TRUE(m_program.output().contains(QStringLiteral("[ReplyAssistant] context_source=accessibility items=")))
        << m_program.output().toStdString();

    // The panel's Insert names the program it writes into.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return pressShownButtonOf(m_program.processId(), QStringLiteral("Insert into qt_chat_app")); }, kTimeoutMs))
        << "no Insert button shown\n" << m_program.output().toStdString();
    EXPECT_TRUE(chat.waitFor(QStringLiteral("composer.text=") + draft + QLatin1Char('\n'))) << m_program.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return accessibleFieldText(chat.processId(), QStringLiteral("composer")) == draft; },
                                kTimeoutMs))
        << accessibleFieldText(chat.processId(), QStringLiteral("composer")).value_or(QStringLiteral("<none>")).toStdString();
    expectOneStoredTake(draft);
}

// The same command with only a vision model: a picture of the chat window goes to the provider,
// and it is the window's own pixels (as the chat paints itself), not the window laid over it.
TEST_F(Dictation, TheReplyCommandWithOnlyVisionSendsThePicturesOfTheChatWindowAlone)
{
    QProcess compositor;
    compositor.start(QStringLiteral("xcompmgr"), {});
    ASSERT_TRUE(compositor.waitForStarted());
    const QString grabPath = m_folder.filePath(QStringLiteral("chat.png"));
    ChatProgram chat({QStringLiteral("--grab"), grabPath});
    ChatProgram cover({QStringLiteral("--cover")});
    const QString chatWindow = chat.windowId();
    const QString coverWindow = cover.windowId();
    ASSERT_FALSE(chatWindow.isEmpty() || coverWindow.isEmpty());
    ASSERT_TRUE(chat.waitFor(QStringLiteral("grabbed=")));
    m_configureMore = [this] { configureReply(false); };
    sayTheReplyCommand(chatWindow, coverWindow, QStringLiteral("On my way."));
    ASSERT_FALSE(HasFatalFailure());
    compositor.kill();
    compositor.waitForFinished();

    const QImage sent = sentPicture(m_provider.requestJson(1));
    ASSERT_FALSE(sent.isNull()) << m_provider.requests().at(1).body.left(400).toStdString();
    EXPECT_FALSE(m_provider.requests().at(1).body.contains("hunter2"));
    // Cut to the conversation, which fills the window right of its list of chats.
    const QImage whole(grabPath);
    const QImage own = whole.copy(QRect(QPoint(whole.width() - sent.width(), 0), sent.size()));
    EXPECT_EQ(sent.size(), QSize(540, 500));
    EXPECT_GT(pixelAgreement(sent.convertToFormat(QImage::Format_RGB32), own.convertToFormat(QImage::Format_RGB32)), 0.99)
        << "sent " << sent.width() << "x" << sent.height();
    EXPECT_TRUE(m_program.output().contains(QStringLiteral("[ReplyAssistant] context_source=image cropped=true ")))
        << m_program.output().toStdString();
}

// Without a compositor nothing keeps the covered chat's own pixels: the picture is refused, the
// panel says so, and nothing of the window (nor of the one over it) reaches the provider.
TEST_F(Dictation, TheReplyCommandOverACoveredChatWithoutACompositorSendsNoPicture)
{
    ChatProgram chat({});
    ChatProgram cover({QStringLiteral("--cover")});
    const QString chatWindow = chat.windowId();
    const QString coverWindow = cover.windowId();
    ASSERT_FALSE(chatWindow.isEmpty() || coverWindow.isEmpty());
    m_configureMore = [this] { configureReply(false); };
    speakTheReplyCommand(chatWindow, coverWindow);
    ASSERT_FALSE(HasFatalFailure());

    ASSERT_TRUE(waitForLine(QStringLiteral("[ResultPanel] reply failed: The picture of the conversation window could not be taken.")))
        << m_program.output().toStdString();
    QTest::qWait(500);
    EXPECT_EQ(m_provider.requests().size(), 1) << "only the speech went out";
    EXPECT_FALSE(m_program.output().contains(QStringLiteral("context_source=image"))) << m_program.output().toStdString();
}

} // namespace
