/*
 * Builds the practice engine, the hotkey demo and the onboarding window from the program's
 * services, and makes each page when the window asks for it. The window comes last because its
 * callbacks hold plain pointers to the other two. Without a recorder pool there is no practice
 * engine and no microphone check, so code that uses them tests for null. The services are used
 * through references and pointers and must outlive this object. Requests that onboarding cannot
 * answer itself, such as opening the service setup, leave as signals.
 */
#include "app/OnboardingAssembly.h"

#include "app/SampleRecording.h"
#include "app/PermissionManager.h"
#include "app/LaunchSettingsService.h"
#include "audio/AudioInputDeviceRoutingService.h"
#include "audio/OnboardingInputRouteMonitor.h"
#include "audio/WhisperModeSettings.h"
#include "core/DebugLogger.h"
#include "core/LanguageManager.h"
#include "dictation/assembly/CloudServices.h"
#include "history/DashboardStatsStore.h"
#include "history/HistoryStore.h"
#include "hotkey/HotkeyConfig.h"
#include "hotkey/HotkeyKeycapFeedback.h"
#include "hotkey/HotkeyService.h"
#include "hotkey/RecordingHotkeyInteractionSettings.h"
#include "onboarding/pages/OnboardingCleanupStep.h"
#include "onboarding/pages/OnboardingCompletionStep.h"
#include "onboarding/pages/OnboardingGlossaryStep.h"
#include "onboarding/pages/OnboardingPracticePreview.h"
#include "onboarding/pages/OnboardingTranslationStep.h"
#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/practice/OnboardingPracticeCapsulePresentation.h"
#include "onboarding/practice/OnboardingPracticeRealtimeSessions.h"
#include "onboarding/practice/OnboardingPracticeService.h"
#include "onboarding/practice/OnboardingPracticeServiceNeeds.h"
#include "onboarding/practice/OnboardingPracticeTakeProcessor.h"
#include "onboarding/practice/RecorderPoolPracticeCaptureSource.h"
#include "onboarding/setup/ClipHotkeyDemoAudio.h"
#include "onboarding/setup/MicrophoneCheck.h"
#include "onboarding/setup/OnboardingHotkeyDemoController.h"
#include "onboarding/setup/OnboardingHotkeyStep.h"
#include "onboarding/setup/OnboardingMicrophoneStep.h"
#include "onboarding/setup/OnboardingPermissionsStep.h"
#include "onboarding/window/OnboardingAttentionButton.h"
#include "onboarding/window/OnboardingShell.h"
#include "onboarding/window/OnboardingWindowController.h"
#include "platform/ActivationPolicy.h"
#include "platform/AudioFileReader.h"
#include "platform/Bundle.h"
#include "platform/MotionPreferences.h"
#include "platform/WindowActivation.h"
#include "postprocess/VoiceCommandSettings.h"
#include "prompts/OnboardingPracticeRequest.h"
#include "prompts/PromptStore.h"
#include "providers/MultimodalConfigStore.h"
#include "screens/main/MainWindowRequests.h"
#include "theme/ThemeStore.h"
#include "theme_editor/previews/ThemeEditorPreviewController.h"
#include "ui/SymbolImage.h"

#include <QApplication>
#include <QGuiApplication>

namespace talvenor {

namespace {

// The page frame around `page`: the shell takes the page's controls and preview, and follows
// whether the page lets the user go on.
template <typename Page>
OnboardingShell *framedPage(Page *page, OnboardingShell::Dependencies frame)
{
    frame.actions = page;
    auto *shell = new OnboardingShell(std::move(frame));
    // The signal reports later changes only, so the page's present answer is handed over once by
    // hand.
    shell->setCanContinue(page->canContinue());
    QObject::connect(page, &Page::canContinueChanged, shell, &OnboardingShell::setCanContinue);
    return shell;
}

} // namespace

OnboardingAssembly::OnboardingAssembly(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
    createPractice();
    createHotkeyDemo();
    createWindow();
}

OnboardingAssembly::~OnboardingAssembly()
{
    // The pages run the practice engine, which captures from the recorder pool.
    m_window.reset();
    // Holds a reference to the practice engine and therefore goes before it.
    m_microphoneCheck.reset();
    m_practice.reset();
    // The engine cancels its take's processing and stops its route monitor as it goes.
    m_practiceProcessor.reset();
    m_practiceRouteMonitor.reset();
    // The engine was given the capsule and the capture source by reference, so both are released
    // only after it.
    m_practiceCapsule.reset();
    m_practiceCapture.reset();
}

void OnboardingAssembly::createPractice()
{
    const Dependencies &d = m_dependencies;
    // Leaves all the practice members empty, and with them the microphone check. The pages that
    // need them are then returned as null and the practice hooks do nothing.
    if (!d.recorderPool)
        return;
    // The callbacks below capture these plain pointers by value. They run long after this function
    // has returned and rely on the services still being there.
    PermissionManager *permissions = &d.permissions;
    MultimodalConfigStore *configs = &d.configs;
    WhisperModeSettings *whisper = &d.whisperMode;
    LanguageManager *language = &d.language;
    PreferenceStore *shared = &d.shared;
    PromptStore *prompts = &d.prompts;
    HotkeyKeycapFeedback *keycaps = &d.keycaps;
    const ThemeStore *themes = d.themes;
    m_practiceCapture = std::make_unique<RecorderPoolPracticeCaptureSource>(*d.recorderPool, d.clock);
    // The theme is fetched through a callback, so a selection made later is seen as well. Without
    // a theme store an empty ThemeRecord is returned, and the built-in default is passed
    // separately.
    m_practiceCapsule = std::make_unique<OnboardingPracticeCapsulePresentation>(OnboardingPracticeCapsulePresentation::Dependencies{
        .clock = d.clock,
        .selectedTheme = [themes] { return themes ? themes->selectedTheme() : ThemeRecord{}; },
        .builtInDefaultTheme = d.builtInDefaultTheme});
    m_practiceProcessor = std::make_unique<OnboardingPracticeTakeProcessor>(OnboardingPracticeTakeProcessor::Dependencies{
        .service = d.cloud.takeClient(),
        .cleanupInstruction =
            [prompts] {
                // Uses the active base instruction when there is one and the text of the moderate
                // level otherwise. It is looked up at each call, so a change in the prompt store
                // reaches the next request for it.
                return prompts->activeBaseInstruction().value_or(prompts->instructionText(AIEnhancementLevel::moderate));
            },
        .glossaryTerms = [prompts] { return prompts->glossaryTermStrings(); }});
    // The engine does not exist yet when the monitor is made, so the monitor reports through a
    // signal of this object, which is connected to the engine further down. The flag it passes is
    // dropped: the engine is told that the route changed, not how.
    m_practiceRouteMonitor = OnboardingInputRouteMonitor::createForPreferredRoute(
        d.audioSettings, d.audioRouting, d.deviceMonitor, [this](bool) { Q_EMIT practiceInputRouteChanged(); });

    // The engine's callbacks keep these two pointers. The destructor releases the processor and
    // the monitor after the engine, so calls the engine makes while it is being destroyed still
    // reach them.
    OnboardingPracticeTakeProcessor *processor = m_practiceProcessor.get();
    OnboardingInputRouteMonitor *routeMonitor = m_practiceRouteMonitor.get();
    m_practice = std::make_unique<OnboardingPracticeService>(OnboardingPracticeService::Dependencies{
        .capture = *m_practiceCapture,
        .capsule = *m_practiceCapsule,
        .refreshRequiredPermissions =
            [permissions] {
                // Refreshed before the answer is read, so that a permission granted or withdrawn
                // in the system since the last look counts. The text names the caller for the
                // refresh.
                permissions->refresh(QStringLiteral("practice-capture"));
                return permissions->hasRequiredPermissions();
            },
        .isSpeechRouteAvailable = [configs] { return configs->isSpeechRouteAvailable(); },
        .isLanguageRouteAvailable = [configs] { return configs->isLanguageRouteAvailable(); },
        .effectiveConfig = [configs] { return configs->effectiveConfig(); },
        .isWhisperModeEnabled = [whisper] { return whisper->isEnabled(); },
        .interfaceLanguage = [language] { return language->currentLanguage(); },
        .loadVoiceCommandSettings = [shared] { return VoiceCommandSettings::load(*shared); },
        .glossaryTerms = [prompts] { return prompts->glossaryTermStrings(); },
        .addGlossaryTerm = [prompts](const QString &term) {
            // A term added during practice goes into the same prompt store that `glossaryTerms`
            // reads, so the engine finds it there afterwards. The sync of the vocabulary is
            // requested along with it.
            return prompts->addGlossaryTerm(term, PromptStore::VocabularySync::start);
        },
        .startRouteMonitor = [routeMonitor] { routeMonitor->start(); },
        .stopRouteMonitor = [routeMonitor] { routeMonitor->stop(); },
        .clearKeycapFeedback = [keycaps] { keycaps->clear(); },
        .createRealtimeSession =
            [vocabulary = &d.cloud.vocabulary(), endpoint = d.cloud.dashScope(), clock = &d.clock](
                const OnboardingPracticeRequest &request) {
                // The endpoint was copied into the callback when the engine was built, while the
                // vocabulary and the clock are reached through pointers.
                return makePracticeRealtimeSession(request, *vocabulary, endpoint, *clock);
            },
        // The processor reports the take's outcome back to the engine that handed it over.
        .processTake = [this, processor](OnboardingPracticeTake take) { processor->process(*m_practice, std::move(take)); },
        .cancelProcessing = [processor](const QUuid &generation) { processor->cancel(generation); },
        .recordStatistics =
            [history = &d.history, clock = &d.clock](qint64 characters, double seconds) {
                // The event is stored before the version is raised, so whoever reads the
                // statistics because of the new version finds this take counted. Practice takes
                // thus enter the same statistics the completion page reads.
                history->dashboardStatsStore().recordEvent(clock->wallNow(), characters, seconds);
                history->bumpDashboardStatsVersion();
            },
        .localized = [](const QString &key) { return localizedString(key); },
        .log = [](const QString &line) { DebugLogger::shared().log(line); },
        .openServiceSetup = [this](ModelRole role) { Q_EMIT serviceSetupRequested(role); }});
    // The engine is the receiver of this connection and the next, so both end by themselves when
    // it is destroyed.
    connect(configs, &MultimodalConfigStore::configChanged, m_practice.get(),
            &OnboardingPracticeService::handleServiceConfigurationChange);
    // Second half of the route monitor's path: the monitor emits this signal, and the engine,
    // which exists by now, handles it.
    connect(this, &OnboardingAssembly::practiceInputRouteChanged, m_practice.get(),
            &OnboardingPracticeService::handleInputRouteChange);
    // Built on top of the engine, so it can be created only here at the end.
    m_microphoneCheck = std::make_unique<PracticeMicrophoneCheck>(*m_practice);
}

void OnboardingAssembly::createHotkeyDemo()
{
    const Dependencies &d = m_dependencies;
    // The demo's sound comes from a theme editor preview controller that is given the sample
    // recording as its audio. It must be created first: the audio adapter refers to it, and the
    // demo refers to the adapter.
    m_hotkeyDemoPreview = std::make_unique<ThemeEditorPreviewController>(ThemeEditorPreviewController::Dependencies{
        .clock = d.clock, .reader = d.audioFiles, .audioURLProvider = sampleRecordingLocation(d.bundle)});
    m_hotkeyDemoAudio = std::make_unique<ClipHotkeyDemoAudio>(*m_hotkeyDemoPreview);
    m_hotkeyDemo = std::make_unique<OnboardingHotkeyDemoController>(OnboardingHotkeyDemoController::Dependencies{
        .clock = d.clock,
        .audio = *m_hotkeyDemoAudio,
        .clearKeycapFeedback = [keycaps = &d.keycaps] { keycaps->clear(); }});
    // Read once while the demo is built; the window, in contrast, is given a callback that asks
    // each time.
    m_hotkeyDemo->setReduceMotion(d.motion.reduceMotion());
}

void OnboardingAssembly::createWindow()
{
    const Dependencies &d = m_dependencies;
    // The window controller keeps a reference to this object, so it has to exist before the
    // controller is created.
    m_windowActivation = WindowActivation::createDesktop();
    PermissionManager *permissions = &d.permissions;
    MainWindowRequests *requests = &d.mainWindowRequests;
    LaunchSettingsService *launch = &d.launchSettings;
    ActivationPolicy *activation = &d.activation;
    // Null when there is no recorder pool, which is why the stop callback below tests it.
    OnboardingPracticeService *practice = m_practice.get();
    m_window = std::make_unique<OnboardingWindowController>(OnboardingWindowController::Dependencies{
        .shared = d.shared,
        .clock = d.clock,
        .activation = *m_windowActivation,
        .isPermissionResetUnderWay = [permissions] { return permissions->isSuspended(); },
        .refreshPermissions = [permissions](const QString &source) { permissions->refresh(source); },
        .reduceMotion = [motion = &d.motion] { return motion->reduceMotion(); },
        .makePage = [this](OnboardingStep step, OnboardingCoordinator &coordinator) { return makePage(step, coordinator); },
        .setRegularActivationPolicy = [activation] { activation->setPolicy(ActivationPolicy::Policy::Regular); },
        .updateActivationPolicy = [launch] { launch->updateActivationPolicy(); },
        .hideMainWindows =
            [] {
                for (QWidget *window : QApplication::topLevelWidgets()) {
                    // A window counts by its object name or, failing that, by its title. The title
                    // rule leaves out the onboarding window by its object name, so a matching
                    // title cannot make onboarding hide itself.
                    const bool isMain = window->objectName() == QLatin1String("main-window")
                        || (window->objectName() != QLatin1String(OnboardingWindowController::kWindowIdentifier)
                            && window->windowTitle() == QLatin1String("Talvenor"));
                    if (isMain && window->isVisible())
                        window->hide();
                }
            },
        .prepareMainWindowForSettings =
            [requests] {
                // Both notes are left before the main window is asked for: one to pass over the
                // start-hidden rule once, so that the window stays on screen, the other to open it
                // on the settings.
                requests->setSkipNextStartHidden(true);
                requests->setPendingDestination(MainWindowRequests::Destination::settings);
            },
        .openMainWindowAfterOnboarding = [this] { Q_EMIT mainWindowRequested(); },
        .postOpenGeneralSettingsTab =
            [requests] { requests->post(QLatin1String(MainWindowRequests::kOpenGeneralSettingsTab)); },
        .resetHotkeyDemo = [demo = m_hotkeyDemo.get()] { demo->reset(); },
        .setHotkeyDemoFocused = [demo = m_hotkeyDemo.get()](bool focused) { demo->setFocused(focused); },
        .stopPracticeCapture =
            [practice] {
                // Without an engine nothing can be capturing, so there is nothing to stop.
                if (practice)
                    practice->stopCapture();
            }});
    // Only a change of the answer counts, not every refresh.
    auto hadRequired = std::make_shared<bool>(permissions->hasRequiredPermissions());
    // The three connections below each get a copy of this function, and the shared pointer lets
    // the copies use one remembered answer. If the last required permission arrives and two
    // signals follow, the first turns false into true and tells the window; the second finds true
    // already stored and stays silent.
    const auto permissionsChanged = [permissions, hadRequired, window = m_window.get()] {
        const bool hasRequired = permissions->hasRequiredPermissions();
        // The new answer is stored before the window is told, so a permission signal raised during
        // the handling is compared with the current state.
        if (std::exchange(*hadRequired, hasRequired) != hasRequired)
            window->handleRequiredPermissionsChanged(hasRequired);
    };
    // The window is the context object of these connections, so none of them can call into it once
    // it is destroyed.
    connect(permissions, &PermissionManager::isMicrophoneGrantedChanged, m_window.get(), permissionsChanged);
    connect(permissions, &PermissionManager::isAccessibilityGrantedChanged, m_window.get(), permissionsChanged);
    connect(permissions, &PermissionManager::isFnKeyConfiguredCorrectlyChanged, m_window.get(), permissionsChanged);
}

// Gives the rest of the program its view of onboarding as a set of functions. They hold plain
// pointers into this object, so they must not be called after it is gone. Without a practice
// engine they report no selected practice and the idle phase, and ignore actions.
OnboardingHooks OnboardingAssembly::viewModelHooks() const
{
    OnboardingWindowController *window = m_window.get();
    OnboardingHotkeyDemoController *demo = m_hotkeyDemo.get();
    OnboardingPracticeService *practice = m_practice.get();
    return OnboardingHooks{
        .isWindowVisible = [window] { return window->isWindowVisible(); },
        .isWindowActive = [window] { return window->isWindowActive(); },
        .showWindow = [window] { window->show(); },
        .closeWindow = [window] { window->close(); },
        .demoState =
            [demo] {
                const OnboardingHotkeyDemoState &state = demo->state();
                // Copies just the two flags the hook offers, so the caller holds a snapshot and
                // not a reference into the demo.
                return OnboardingHooks::DemoState{.isSelected = state.isSelected,
                                                  .isEditingHotkey = state.isEditingHotkey};
            },
        .demoSetFocused = [demo](bool focused) { demo->setFocused(focused); },
        .demoHandleHotkeyEvent = [demo](RecordingHotkeyPhysicalEvent event, RecordingHotkeyInteractionMode mode,
                                        RecordingHotkeyKind kind) { demo->handleKey(event, mode, kind); },
        .isPracticeSelected = [practice] { return practice && practice->selectedKind().has_value(); },
        .practicePhase = [practice] { return practice ? practice->phase() : OnboardingPracticePhase::idle; },
        .practiceHandleHotkeyAction =
            [practice](RecordingHotkeyAction action) {
                if (practice)
                    practice->handleHotkeyAction(action);
            },
        .practiceStopCapture =
            [practice] {
                if (practice)
                    practice->stopCapture();
            },
    };
}

// Chooses the page for a step. The result is null when the page's services are not there, so the
// caller must be ready for a step without a page of its own.
QWidget *OnboardingAssembly::makePage(OnboardingStep step, OnboardingCoordinator &coordinator)
{
    // The microphone check without a sound server to listen through shows its titled page.
    switch (step) {
    case OnboardingStep::permissions:
        return makePermissionsPage(coordinator);
    case OnboardingStep::microphone:
        return makeMicrophonePage(coordinator);
    case OnboardingStep::hotkey:
        return makeHotkeyPage(coordinator);
    // The three practice steps share one builder, which tells them apart by the step it is passed.
    case OnboardingStep::cleanup:
    case OnboardingStep::translation:
    case OnboardingStep::glossary:
        return makePracticePage(step, coordinator);
    case OnboardingStep::completion:
        return makeCompletionPage(coordinator);
    }
    // Reached only with a value outside the cases above. Leaving out a default case lets the
    // compiler warn when a new step has none.
    return nullptr;
}

QWidget *OnboardingAssembly::makePermissionsPage(OnboardingCoordinator &coordinator)
{
    const Dependencies &d = m_dependencies;
    // The page keeps a reference to the coordinator in its callback, so the coordinator has to
    // outlive the page.
    auto *page = new OnboardingPermissionsStep(OnboardingPermissionsStep::Dependencies{
        .permissions = d.inputPermissions,
        .launchSettings = d.launchSettingsModel,
        .advance = [&coordinator] { coordinator.advance(); }});
    OnboardingShell *shell = framedPage(page, {.coordinator = coordinator,
                                               .clock = d.clock,
                                               .reduceMotion = d.motion.reduceMotion(),
                                               .preview = page->preview()});
    // The frame's continue button is handed to the page, which checks for itself whether it is
    // ready before onboarding advances.
    shell->setOnContinue([page] { page->continueIfReady(); });
    return shell;
}

QWidget *OnboardingAssembly::makeMicrophonePage(OnboardingCoordinator &coordinator)
{
    // The check exists only together with the practice engine, since it listens through it.
    if (!m_microphoneCheck)
        return nullptr;
    const Dependencies &d = m_dependencies;
    AudioInputDeviceRoutingService *routing = &d.audioRouting;
    // A device picked on the page goes to the routing service, which applies it, while the page
    // reads the settings and the device list from their own objects. A permission problem found
    // here sends the user back through the coordinator.
    auto *page = new OnboardingMicrophoneStep(OnboardingMicrophoneStep::Dependencies{
        .check = {.check = *m_microphoneCheck,
                  .permissions = d.inputPermissions,
                  .whisperMode = d.whisperMode,
                  .clock = d.clock,
                  .returnToPermissions = [&coordinator] { coordinator.returnToPermissions(); }},
        .deviceSettings = d.audioSettings,
        .devices = d.audioDevices,
        .choosePreferredMicrophone = [routing](const AudioInputDevice &device) { routing->applyPreferredDevice(device); },
        .settingsLinks = d.settingsLinks});
    // The page offers a bare preview, so the titled card around it is made here; the permissions
    // and hotkey pages pass theirs to the frame as it is.
    auto *preview = new OnboardingPreviewCard(localizedString("onboarding.microphone.preview_title"),
                                              symbolImage::icon(QStringLiteral("mic"), QColor::fromRgbF(0.09f, 0.13f, 0.11f), 14),
                                              page->preview(), Qt::AlignTop | Qt::AlignLeft);
    // Keeps the frame's heading but turns the subtitle off. The preview gets a vertical inset of
    // 48, against 16 on the practice pages.
    return framedPage(page, {.coordinator = coordinator,
                             .clock = d.clock,
                             .reduceMotion = d.motion.reduceMotion(),
                             .layout = {.horizontalInset = 32,
                                        .previewVerticalInset = 48,
                                        .showsPageHeading = true,
                                        .showsPageSubtitle = false},
                             .preview = preview});
}

QWidget *OnboardingAssembly::makeHotkeyPage(OnboardingCoordinator &coordinator)
{
    const Dependencies &d = m_dependencies;
    // The page reads and saves the hotkey through the service itself, so a key recorded here is
    // the program's hotkey from then on and not a setting of the demo.
    HotkeyService *hotkeys = &d.hotkeys;
    HotkeyKeycapFeedback *keycaps = &d.keycaps;
    const ThemeStore *themes = d.themes;
    // Valid once createWindow has stored the controller. The controller must therefore not ask for
    // pages from within its own constructor, when this pointer would still be null.
    OnboardingWindowController *window = m_window.get();
    // The focus test asks for both an active application and an active onboarding window, so the
    // page does not count as focused while another window of the program is in front.
    auto *page = new OnboardingHotkeyStep(OnboardingHotkeyStep::Dependencies{
        .model = {.demo = *m_hotkeyDemo,
                  .interaction = d.interaction,
                  .currentHotkey = [hotkeys] { return hotkeys->currentConfig(); },
                  .saveHotkey = [hotkeys](const HotkeyConfig &config) { hotkeys->updateHotkey(config); },
                  .clearKeycapFeedback = [keycaps] { keycaps->clear(); }},
        .recorder = {.language = d.language,
                     .keyboardLayout = d.keyboardLayout,
                     .keycapFeedback = d.keycaps,
                     .interceptor = d.keyInterceptor,
                     .focusRegistry = d.focusRegistry,
                     .reduceMotion = d.motion.reduceMotion()},
        .demoLevels = m_hotkeyDemoAudio->levels(),
        .isWindowFocused =
            [window] { return QGuiApplication::applicationState() == Qt::ApplicationActive && window->isWindowActive(); },
        .demoTheme = [themes] { return themes ? themes->selectedTheme() : ThemeRecord{}; }});
    return framedPage(page, {.coordinator = coordinator,
                             .clock = d.clock,
                             .reduceMotion = d.motion.reduceMotion(),
                             .preview = page->demoCard()});
}

QWidget *OnboardingAssembly::makePracticePage(OnboardingStep step, OnboardingCoordinator &coordinator)
{
    // All three practice pages work directly on the engine and cannot be built without it.
    if (!m_practice)
        return nullptr;
    const Dependencies &d = m_dependencies;
    // Read once for each page made: the step, its preview and its frame agree with one another,
    // and a changed setting shows in pages built later.
    const bool reduceMotion = d.motion.reduceMotion();
    HotkeyService *hotkeys = &d.hotkeys;
    const KeyboardLayout *layout = &d.keyboardLayout;
    // Shared by all three steps. The keycaps are looked up through a callback, so a hotkey changed
    // on the earlier page, or a different keyboard layout, is reflected when the instruction asks
    // again.
    const OnboardingPracticeRecordingInstruction::Dependencies instruction{
        .currentKeycaps = [hotkeys, layout] { return HotkeyConfig::keycaps(hotkeys->currentConfig(), *layout); },
        .interaction = d.interaction,
        .language = d.language,
        .reduceMotion = reduceMotion};
    // Captures `this` and a copied flag and no local reference, so a step can keep it and make
    // previews after this function has returned.
    const auto makePreview = [this, reduceMotion](OnboardingPracticeKind kind) -> QWidget * {
        return new OnboardingPracticePreview({.kind = kind,
                                              .practice = *m_practice,
                                              .capsule = *m_practiceCapsule,
                                              .shared = m_dependencies.shared,
                                              .language = m_dependencies.language,
                                              .reduceMotion = reduceMotion});
    };
    // Captures the locals by reference, which is fine only because it is called before this
    // function returns; it must not be stored in a page.
    const auto frame = [&](QWidget *preview) {
        return OnboardingShell::Dependencies{
            .coordinator = coordinator,
            .clock = d.clock,
            .reduceMotion = reduceMotion,
            .layout = {.horizontalInset = 32, .previewVerticalInset = 16, .showsPageHeading = true, .showsPageSubtitle = false},
            .preview = preview};
    };

    if (step == OnboardingStep::cleanup) {
        // The step comes first because it creates the preview that the frame then shows beside it.
        auto *cleanup = new OnboardingCleanupStep({.practice = *m_practice, .instruction = instruction, .makePreview = makePreview});
        return framedPage(cleanup, frame(cleanup->preview()));
    }
    if (step == OnboardingStep::translation) {
        auto *translation = new OnboardingTranslationStep({.practice = *m_practice,
                                                           .instruction = instruction,
                                                           .sharedPreferences = d.shared,
                                                           .dictationSettings = d.dictationSettings,
                                                           .makePreview = makePreview});
        OnboardingShell *shell = framedPage(translation, frame(translation->preview()));
        // As with the continue state, the present target is set by hand and the connection brings
        // the later ones.
        shell->setScrollTarget(translation->scrollTarget());
        // With the shell as context the connection ends when either the shell or the step is
        // destroyed.
        connect(translation, &OnboardingTranslationStep::scrollTargetChanged, shell,
                [shell](int target) { shell->setScrollTarget(target); });
        return shell;
    }
    // Whatever is neither cleanup nor translation ends up here; makePage passes only the glossary
    // step besides those two. A further practice step would need its own branch above.
    auto *glossary = new OnboardingGlossaryStep(
        {.practice = *m_practice, .instruction = instruction, .prompts = d.prompts, .makePreview = makePreview});
    OnboardingShell *shell = framedPage(glossary, frame(glossary->preview()));
    // A speech model that becomes available or goes away changes what the add step says.
    connect(&d.configs, &MultimodalConfigStore::configChanged, glossary, &OnboardingGlossaryStep::refresh);
    return shell;
}

QWidget *OnboardingAssembly::makeCompletionPage(OnboardingCoordinator &coordinator)
{
    // The last page fills the window on its own, without the page frame: its start button ends
    // onboarding and hands over to the main window's settings.
    const Dependencies &d = m_dependencies;
    const bool reduceMotion = d.motion.reduceMotion();
    OnboardingWindowController *window = m_window.get();
    // The counter is worked out once, from the usage of all time at the moment the page is made,
    // so takes recorded during practice are already included.
    auto *page = new OnboardingCompletionStep(OnboardingCompletionStep::Dependencies{
        .model = {.coordinator = coordinator,
                  .clock = d.clock,
                  .counter = OnboardingCompletionCounter::from(d.history.dashboardStatsStore().usageStats(DashboardTimeRange::all)),
                  .reduceMotion = reduceMotion,
                  .openGeneralSettings = [window] { window->openGeneralSettings(); }},
        .language = d.language,
        .decorateStartButton =
            [reduceMotion, window, clock = &d.clock](QPushButton &button, OnboardingCompletionStep &step) -> QWidget * {
            // Takes the button as its second argument and is returned as the widget that decorates
            // it, so the step can place it.
            auto *attention = new OnboardingAttentionButton(*clock, &button, reduceMotion);
            // There is no page frame here to report readiness, so it is set at once. After that
            // the step's interactive state switches the effect, and the closing window ends it.
            attention->setPageReady(true);
            connect(&step, &OnboardingCompletionStep::interactiveChanged, attention,
                    &OnboardingAttentionButton::setAttentionEnabled);
            connect(window, &OnboardingWindowController::windowWillClose, attention,
                    &OnboardingAttentionButton::markWindowClosed);
            return attention;
        },
        .missingService =
            [configs = &d.configs](OnboardingPracticeKind kind) {
                // Asks the configuration store afresh at each call, so the refresh connected below
                // gets the current answer and not the one from when the page was made.
                return practiceServiceNeeds::missingService(kind, configs->effectiveConfig(),
                                                            configs->isSpeechRouteAvailable(),
                                                            configs->isLanguageRouteAvailable());
            },
        .openServiceSetup = [this](ModelRole role) { Q_EMIT serviceSetupRequested(role); }});
    // The window outlives its pages' usefulness during closing, so the page is told beforehand and
    // can react while it still exists.
    connect(window, &OnboardingWindowController::windowWillClose, page, &OnboardingCompletionStep::handleWindowWillClose);
    // A service set up while this page is open changes which practices lack one, so the page looks
    // again after each configuration change.
    connect(&d.configs, &MultimodalConfigStore::configChanged, page, &OnboardingCompletionStep::refreshSetUp);
    return page;
}

} // namespace talvenor
