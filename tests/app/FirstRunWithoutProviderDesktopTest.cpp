// A new user's first run on a build that names no managed service, from an empty home folder:
// the welcome page's switch labels fit inside their rows and the privacy card stands in the right
// column, in English and in Chinese; with no speech service, a take on the cleanup page says so
// and its button opens the External API tab over onboarding; with speech alone (a fake on
// 127.0.0.1) the hint names the language model at once, a take is refused before anything is
// sent and the button opens the tab at the language model's card; once that is set up the hint
// goes, a take without words ticks nothing, and the next take lands and Continue opens, without
// Skip. The Membership tab says that no included service is offered. Pictures go to
// <build>/screenshots/first-run-own-provider/.
#include "fakes/FakeProviderServer.h"
#include "platform/AccessibilityService.h"
#include "platform/PreferenceStore.h"
#include "providers/ProviderKinds.h"
#include "support/DesktopTextApplication.h"
#include "support/DesktopUserInput.h"
#include "support/FocusChainWalk.h"
#include "support/LaunchedProgram.h"
#include "support/PacedMicFeeder.h"
#include "support/ShownAccessibles.h"
#include "support/TestEnvironment.h"
#include "history/HistoryAudioFile.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace talvenor {
namespace {

constexpr int kStepTimeoutMs = 20000;
constexpr int kPreviewColumnWidth = 486;
constexpr auto kPracticeCleanedUp = "Let's meet on Wednesday afternoon.";
const QString kKey = QStringLiteral("sk-first-run-7d2e");

QString tableText(const QString &language, const QString &table, const QString &key)
{
    QFile file(QDir(testing::sourceDir()).filePath(QStringLiteral("resources/%1.lproj/%2").arg(language, table)));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(key).toString();
}

class FirstRunWithoutProvider : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testing::insideHeadlessDesktop())
            GTEST_SKIP() << "needs scripts/with-desktop";
        ASSERT_FALSE(QFileInfo::exists(testing::LaunchedProgram::sharedPreferencesPath())) << "not a fresh home folder";
        // The bundle names no managed service; nothing in the environment may name one either.
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("TALVENOR_BFF_BASE_URL"));
        m_screenshots = QDir(testing::buildDir()).filePath(QStringLiteral("screenshots/first-run-own-provider"));
        QDir().mkpath(m_screenshots);
    }

    // A preference file written before the first start, holding only the interface language.
    static void chooseLanguage(const QString &language)
    {
        QDir().mkpath(QFileInfo(testing::LaunchedProgram::sharedPreferencesPath()).absolutePath());
        PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
        shared.setValue(QStringLiteral("Talvenor.language"), language);
    }

    QList<testing::ShownAccessible> shownNow() { return testing::shownAccessibles(m_program.processId()); }

    std::optional<testing::ShownAccessible> shown(const QString &name, const QString &role = {})
    {
        for (const testing::ShownAccessible &item : shownNow()) {
            if (item.name == name && (role.isEmpty() || item.role == role) && !item.frame.isEmpty())
                return item;
        }
        return std::nullopt;
    }
    bool waitForShown(const QString &name, int timeoutMs = kStepTimeoutMs)
    {
        return QTest::qWaitFor([&] { return shown(name).has_value(); }, timeoutMs);
    }
    bool anyContentShows(const QString &text)
    {
        for (const testing::ShownAccessible &item : shownNow()) {
            if (item.content.contains(text) || item.name.contains(text))
                return true;
        }
        return false;
    }
    QString shownSummary()
    {
        QStringList lines;
        for (const testing::ShownAccessible &item : shownNow())
            lines.append(QString(item.depth, QLatin1Char(' ')) + item.role + QStringLiteral(": ") + item.name
                         + QStringLiteral(" | ") + item.content);
        return lines.join(QLatin1Char('\n'));
    }
    bool pressUntil(const QString &button, const std::function<bool()> &arrived)
    {
        return QTest::qWaitFor([&] {
            if (const auto target = shown(button, QStringLiteral("push button")); target && target->isEnabled)
                testing::clickAt(target->frame.center());
            return QTest::qWaitFor(arrived, 1500);
        }, kStepTimeoutMs);
    }
    void screenshot(const QString &name)
    {
        QTest::qWait(700);
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        EXPECT_TRUE(screen.save(QDir(m_screenshots).filePath(name + QStringLiteral(".png")))) << name.toStdString();
    }

    // The welcome page: each switch's label lies inside its row, and the privacy card inside the
    // window's right-hand preview column.
    void expectTheWelcomePageFits(const QString &language)
    {
        const QString title = tableText(language, QStringLiteral("onboarding_window.json"), QStringLiteral("onboarding.step.1.title"));
        ASSERT_TRUE(waitForShown(title)) << "onboarding did not open\n" << m_program.output().toStdString();
        QTest::qWait(800); // the entrance
        const QList<testing::ShownAccessible> items = shownNow();
        const auto parentOf = [&](qsizetype index) -> std::optional<testing::ShownAccessible> {
            for (qsizetype i = index - 1; i >= 0; --i) {
                if (items.at(i).depth == items.at(index).depth - 1)
                    return items.at(i);
            }
            return std::nullopt;
        };
        std::optional<QRect> window;
        for (const testing::ShownAccessible &item : items) {
            if (item.depth == 1 && item.frame.width() >= 900)
                window = item.frame;
        }
        ASSERT_TRUE(window.has_value()) << shownSummary().toStdString();
        for (const char *key : {"onboarding.permissions.accessibility_request", "onboarding.permissions.microphone_request"}) {
            const QString text = tableText(language, QStringLiteral("onboarding_setup.json"), QLatin1String(key));
            bool found = false;
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (items.at(i).name != text || items.at(i).role != QLatin1String("label"))
                    continue;
                found = true;
                const std::optional<testing::ShownAccessible> row = parentOf(i);
                ASSERT_TRUE(row.has_value());
                EXPECT_TRUE(row->frame.contains(items.at(i).frame))
                    << key << " label " << items.at(i).frame.x() << "," << items.at(i).frame.y() << " "
                    << items.at(i).frame.width() << "x" << items.at(i).frame.height() << " row " << row->frame.x() << ","
                    << row->frame.y() << " " << row->frame.width() << "x" << row->frame.height();
                EXPECT_LT(items.at(i).frame.right(), window->right() - kPreviewColumnWidth) << key << " reaches the preview";
            }
            EXPECT_TRUE(found) << key << "\n" << shownSummary().toStdString();
        }
        const QString privacyTitle =
            tableText(language, QStringLiteral("onboarding_setup.json"), QStringLiteral("onboarding.permissions.no_retention_title"));
        bool privacyFound = false;
        for (const testing::ShownAccessible &item : items) {
            if (!item.name.startsWith(privacyTitle))
                continue;
            privacyFound = true;
            EXPECT_GE(item.frame.left(), window->right() - kPreviewColumnWidth) << "the privacy card is in the right column";
            EXPECT_LE(item.frame.right(), window->right());
        }
        EXPECT_TRUE(privacyFound) << shownSummary().toStdString();
    }

    // From an empty home on, with no speech service: the walk to the user's own speech service
    // and language model, set up through the cleanup page's buttons, and on without Skip.
    void walkThePracticeWithTheUsersOwnServices(const QString &language)
    {
        testing::FakeOpenAICompatibleServer provider;
        ASSERT_TRUE(provider.start());
        provider.setDefaultAnswer(testing::FakeProviderAnswer::text({QString::fromLatin1(kPracticeCleanedUp)}));
        const auto clip = HistoryAudioFile::readSamples(QDir(testing::sourceDir()).filePath(QStringLiteral("resources/asr-verify.wav")));
        ASSERT_TRUE(clip.has_value());
        std::atomic<bool> speaking = false;
        testing::PacedMicFeeder microphone(qEnvironmentVariable("WD_MIC_FIFO"), [&speaking, speech = *clip](qint64 frame) {
            return speaking.load() ? speech[std::size_t(frame / 3) % speech.size()] : 0.0f;
        });
        const auto speakOneToggleTake = [&] {
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
            speaking = true;
            QTest::qWait(2500);
            speaking = false;
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
        };
        const auto en = [&language](const char *table, const char *key) {
            return tableText(language, QLatin1String(table), QLatin1String(key));
        };
        // "API Key · Speech recognition": the name a card's control has for a screen reader.
        const auto cardControl = [&en](const char *labelKey, ModelRole role) {
            return en("main.json", labelKey) + QStringLiteral(" · ")
                + en("main.json", role == ModelRole::speechRecognition ? "settings.speech_model_title" : "settings.language_model_title");
        };
        const QString continueText = en("onboarding_window.json", "onboarding.continue");
        const auto stepTitle = [&](int step) {
            return en("onboarding_window.json", QStringLiteral("onboarding.step.%1.title").arg(step).toLatin1().constData());
        };

        chooseLanguage(language);
        ASSERT_TRUE(m_program.start());
        expectTheWelcomePageFits(language);
        ASSERT_FALSE(HasFatalFailure());
        screenshot(language + QStringLiteral("-1-welcome"));
        ASSERT_TRUE(pressUntil(continueText, [&] { return shown(stepTitle(2)).has_value(); })) << "permissions did not move on";

        speaking = true;
        ASSERT_TRUE(pressUntil(continueText, [&] { return shown(stepTitle(3)).has_value(); })) << "the microphone page did not move on";
        speaking = false;

        const QString pressAgain = en("hotkey.json", "onboarding.hotkey.action.click_again");
        const QString waiting = en("hotkey.json", "onboarding.hotkey.action.waiting");
        ASSERT_TRUE(waitForShown(waiting)) << shownSummary().toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] {
            testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")});
            return QTest::qWaitFor([&] { return shown(pressAgain).has_value(); }, 1500);
        }, kStepTimeoutMs)) << "the demo did not start on the hotkey";
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(pressAgain).has_value(); }, 5000)) << "the demo take did not end";
        ASSERT_TRUE(pressUntil(continueText, [&] { return shown(stepTitle(4)).has_value(); })) << "the hotkey page did not move on";

        // Cleanup, with no speech service: the take is refused with where to set one up.
        const QString setUpSpeech = en("onboarding_practice.json", "onboarding.practice.set_up_speech");
        const QString setUpLanguage = en("onboarding_practice.json", "onboarding.practice.set_up_language_model");
        const QString noSpeech = en("onboarding_practice.json", "onboarding.practice.speech_unavailable");
        const QString noLanguage = en("onboarding_practice.json", "onboarding.practice.model_unavailable");
        const QString completed = en("onboarding_practice.json", "onboarding.practice.completed");
        const auto anyStepTicked = [&] {
            for (const testing::ShownAccessible &item : shownNow()) {
                if (item.description.startsWith(completed))
                    return true;
            }
            return false;
        };
        QTest::qWait(800);
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown(setUpSpeech, QStringLiteral("push button")).has_value(); }, kStepTimeoutMs))
            << "no way to a speech service\n" << shownSummary().toStdString();
        EXPECT_TRUE(anyContentShows(noSpeech));
        EXPECT_FALSE(anyContentShows(QStringLiteral("Settings ›")));
        screenshot(language + QStringLiteral("-2-cleanup-without-service"));

        // Its button opens the main window over onboarding, at the External API tab.
        const QString useOwn = en("main.json", "external_api.enable_custom_api");
        ASSERT_TRUE(pressUntil(setUpSpeech, [&] { return shown(useOwn).has_value(); }))
            << "the External API tab did not open\n" << shownSummary().toStdString();
        screenshot(language + QStringLiteral("-3-external-api-over-onboarding"));

        // The user's own OpenAI-compatible speech service, set up as a user does, and nothing else.
        std::unique_ptr<AccessibilityService> accessibility = accessibilityBackends::create();
        ASSERT_TRUE(accessibility->isAvailable());
        testing::FocusChainWalk focus(accessibility, [this] { return m_program.processId(); });
        const QRegularExpression providerName(QStringLiteral("^(%1|Gemini|OpenRouter|OpenAI)")
                                                  .arg(QRegularExpression::escape(en("providers.json", "provider.dashscope"))));
        const auto fillRoleCard = [&](ModelRole role, const QString &model) {
            // The OpenAI-compatible provider is the last in the picker.
            ASSERT_TRUE(focus.tabTo(providerName)) << focus.visited();
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("End")}));
            QTest::qWait(400);
            ASSERT_TRUE(focus.tabTo(cardControl("settings.custom_model_id", role))) << focus.visited();
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), model}));
            ASSERT_TRUE(focus.tabTo(cardControl("settings.api_endpoint", role))) << focus.visited();
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                             provider.baseUrl() + QStringLiteral("/v1")}));
            ASSERT_TRUE(focus.tabTo(cardControl("settings.api_key", role))) << focus.visited();
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), kKey}));
            // On to the next control, as a user does: the field hands its text over when it is left.
            ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
        };
        ASSERT_TRUE(pressUntil(useOwn, [&] { return !shown(useOwn, QStringLiteral("push button")).has_value(); }));
        QTest::qWait(400);
        fillRoleCard(ModelRole::speechRecognition, QStringLiteral("audio-chat"));
        ASSERT_FALSE(HasFatalFailure());
        screenshot(language + QStringLiteral("-4-own-provider"));

        // A speech model behind an OpenAI-compatible address takes no cleanup instruction with the
        // audio, so the cleanup page also needs a language model: the hint behind says so at once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return anyContentShows(noLanguage) && shown(setUpLanguage).has_value(); }, kStepTimeoutMs))
            << "the hint did not move on to the language model\n" << shownSummary().toStdString();
        EXPECT_FALSE(anyContentShows(noSpeech));

        // Closing the main window brings onboarding back where it was; a take now is refused before
        // anything is sent, and ticks nothing.
        const auto closeMainWindow = [&] {
            const QString mainWindow = testing::runCommand(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                                        QStringLiteral("--name"), QStringLiteral("^Talvenor$")})
                                           .trimmed();
            ASSERT_FALSE(mainWindow.isEmpty());
            // Closed through the window manager, as a user closes it (the window is asked, not destroyed).
            testing::runXdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), mainWindow.section(QLatin1Char('\n'), 0, 0)});
            testing::runXdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
            ASSERT_TRUE(QTest::qWaitFor([&] { return !shown(cardControl("settings.api_key", ModelRole::speechRecognition)).has_value()
                                                     && shown(stepTitle(4)).has_value(); }, kStepTimeoutMs))
                << shownSummary().toStdString();
            QTest::qWait(800);
        };
        closeMainWindow();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(testing::runXdotool({QStringLiteral("key"), QStringLiteral("Alt_L")}));
        QTest::qWait(1500);
        EXPECT_TRUE(anyContentShows(noLanguage)) << shownSummary().toStdString();
        EXPECT_TRUE(provider.requests().isEmpty()) << "a take that cannot land was sent";
        EXPECT_FALSE(anyStepTicked());
        screenshot(language + QStringLiteral("-4a-cleanup-without-language-model"));

        // Its button opens External API at the language model's card, with the focus in it.
        const QString speechKey = cardControl("settings.api_key", ModelRole::speechRecognition);
        const QString languageKey = cardControl("settings.api_key", ModelRole::language);
        ASSERT_TRUE(pressUntil(setUpLanguage, [&] { return shown(languageKey).has_value(); }))
            << "the External API tab did not open\n" << shownSummary().toStdString();
        std::optional<testing::ShownAccessible> focused;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            focused.reset();
            for (const testing::ShownAccessible &item : shownNow()) {
                if (item.isFocused && item.depth > 1)
                    focused = item;
            }
            return focused.has_value();
        }, kStepTimeoutMs)) << shownSummary().toStdString();
        const std::optional<testing::ShownAccessible> speechKeyField = shown(speechKey);
        const std::optional<testing::ShownAccessible> languageKeyField = shown(languageKey);
        ASSERT_TRUE(languageKeyField.has_value());
        if (speechKeyField) { // scrolled out of view is fine too
            EXPECT_GT(focused->frame.top(), speechKeyField->frame.bottom()) << focused->name.toStdString();
        }
        EXPECT_LT(focused->frame.bottom(), languageKeyField->frame.top()) << focused->name.toStdString();
        EXPECT_LE(languageKeyField->frame.bottom(), QGuiApplication::primaryScreen()->geometry().bottom());
        // The focus is on that card's provider picker, which a screen reader hears by what it picks.
        EXPECT_EQ(focused->description, cardControl("settings.provider", ModelRole::language)) << focused->name.toStdString();
        screenshot(language + QStringLiteral("-4b-external-api-at-language-model"));

        fillRoleCard(ModelRole::language, QStringLiteral("text-chat"));
        ASSERT_FALSE(HasFatalFailure());
        // Set up: the hint behind goes at once, before any take.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !anyContentShows(noLanguage) && !shown(setUpLanguage).has_value(); }, kStepTimeoutMs))
            << "the hint stayed after the language model was set up\n" << shownSummary().toStdString();
        screenshot(language + QStringLiteral("-4c-own-language-model"));

        // The Membership tab says that this build offers no included service.
        ASSERT_TRUE(pressUntil(en("main.json", "nav.membership"),
                               [&] { return anyContentShows(en("membership.json", "membership.unavailable_message")); }))
            << shownSummary().toStdString();
        EXPECT_FALSE(shown(en("membership.json", "membership.refresh"), QStringLiteral("push button")).has_value());
        screenshot(language + QStringLiteral("-4b-membership"));

        closeMainWindow();
        ASSERT_FALSE(HasFatalFailure());

        // A take the service answers with no words does not count: its step stays unticked.
        provider.queueAnswer(testing::FakeProviderAnswer::text({QStringLiteral("   ")}));
        speakOneToggleTake();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return anyContentShows(en("onboarding_practice.json", "onboarding.practice.empty")); },
                                    kStepTimeoutMs))
            << shownSummary().toStdString() << m_program.output().toStdString();
        EXPECT_FALSE(anyStepTicked());
        const qsizetype requestsBefore = provider.requests().size();

        // The next take lands, and Continue opens: the cleanup page is passed without Skip.
        QTest::qWait(800);
        speakOneToggleTake();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return anyContentShows(QString::fromLatin1(kPracticeCleanedUp)); }, kStepTimeoutMs))
            << "the practice take's text did not appear\n" << shownSummary().toStdString() << m_program.output().toStdString();
        screenshot(language + QStringLiteral("-5-cleanup-take"));
        EXPECT_TRUE(anyStepTicked());
        ASSERT_TRUE(pressUntil(continueText, [&] { return shown(stepTitle(5)).has_value(); })) << "the cleanup page did not move on";
        // The take went to the speech model, then its transcript to the language model.
        ASSERT_GE(provider.requests().size(), requestsBefore + 2);
        EXPECT_EQ(provider.requestJson(int(requestsBefore)).value(QStringLiteral("model")).toString(), QStringLiteral("audio-chat"));
        EXPECT_EQ(provider.requestJson(int(provider.requests().size()) - 1).value(QStringLiteral("model")).toString(),
                  QStringLiteral("text-chat"));
    }

    testing::LaunchedProgram m_program;
    QString m_screenshots;
};

TEST_F(FirstRunWithoutProvider, TheChineseWelcomePageFitsItsColumns)
{
    chooseLanguage(QStringLiteral("zh-Hans"));
    ASSERT_TRUE(m_program.start());
    expectTheWelcomePageFits(QStringLiteral("zh-Hans"));
    screenshot(QStringLiteral("welcome-zh-Hans"));
    // A file written before the first start is no earlier installation: toggle, not hold.
    ASSERT_TRUE(m_program.stop());
    const PreferenceStore shared(testing::LaunchedProgram::sharedPreferencesPath());
    EXPECT_EQ(shared.value(QStringLiteral("Talvenor.language")), QVariant(QStringLiteral("zh-Hans")));
    EXPECT_EQ(shared.value(QStringLiteral("Talvenor.recordingHotkeyInteractionMode")), QVariant(QStringLiteral("toggle")));
}

TEST_F(FirstRunWithoutProvider, ThePracticeLeadsToTheSpeechSetUpAndOnWithoutSkip)
{
    walkThePracticeWithTheUsersOwnServices(QStringLiteral("en"));
}

TEST_F(FirstRunWithoutProvider, TheChinesePracticeLeadsToTheSpeechSetUpAndOnWithoutSkip)
{
    walkThePracticeWithTheUsersOwnServices(QStringLiteral("zh-Hans"));
}

} // namespace
} // namespace talvenor
