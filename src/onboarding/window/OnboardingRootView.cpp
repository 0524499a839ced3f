/*
 * Stacks a backdrop, a column holding one page and the header, and drives all three from a single
 * entrance phase. A step change from the coordinator first builds the new page in showStep(), then
 * startTransition() starts a run that feeds phases to applyEntrancePhase(). That method is where a
 * phase becomes visible: header, backdrop, page, nested shells and layout are all set there. A new
 * run cancels the one before it, and the closed flag keeps further runs from starting.
 */
#include "onboarding/window/OnboardingRootView.h"

#include "onboarding/practice/OnboardingCoordinator.h"
#include "onboarding/practice/OnboardingEntranceRun.h"
#include "onboarding/window/OnboardingAmbientBackdrop.h"
#include "onboarding/window/OnboardingAnimatedProgressBar.h"
#include "onboarding/window/OnboardingProgressHeader.h"
#include "onboarding/window/OnboardingShell.h"

#include "core/LanguageManager.h"
#include "platform/Clock.h"
#include "ui/AppPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvenor {
namespace {

// The header belongs to the phase that brings it in and to the resting phase of the ordinary
// pages; in the others it is away.
bool showsHeader(OnboardingEntrancePhase phase)
{
    return phase == OnboardingEntrancePhase::headerAppearing || phase == OnboardingEntrancePhase::complete;
}

// These phases belong to the last page: the backdrop is widened and spacerHeight() gives the
// header's room to the page.
bool isFullWidth(OnboardingEntrancePhase phase)
{
    return phase == OnboardingEntrancePhase::expanding || phase == OnboardingEntrancePhase::completion;
}

} // namespace

// The phase starts at a resting value that fits the start step, so the first applyEntrancePhase()
// sees no change and emits no signal. It also runs before there is a page, which it has to
// tolerate. The coordinator is built from m_dependencies, so that member must stay declared before
// it.
OnboardingRootView::OnboardingRootView(Dependencies dependencies, QWidget *parent)
    : QWidget(parent)
    , m_dependencies(std::move(dependencies))
    , m_coordinator(std::make_unique<OnboardingCoordinator>(OnboardingCoordinator::Dependencies{
          .steps = m_dependencies.steps,
          .startStep = m_dependencies.startStep,
          .defaults = m_dependencies.shared,
          .clock = m_dependencies.clock}))
    , m_phase(m_dependencies.startStep == OnboardingStep::completion ? OnboardingEntrancePhase::completion
                                                                      : OnboardingEntrancePhase::complete)
{
    setFixedSize(kSize);
    m_backdrop = new OnboardingAmbientBackdrop(m_dependencies.clock, m_dependencies.reduceMotion, this);
    m_pageColumn = new QWidget(this);
    auto *column = new QVBoxLayout(m_pageColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new OnboardingProgressHeader(m_dependencies.clock, m_dependencies.reduceMotion, this);

    // The order matters: the run may apply phases to m_page, so the new page has to be in place
    // before the run starts.
    connect(m_coordinator.get(), &OnboardingCoordinator::stepChanged, this, [this] {
        showStep();
        startTransition();
    });
    applyEntrancePhase(m_phase);
    showStep();
    startTransition();
}

OnboardingRootView::~OnboardingRootView()
{
    // The run writes into this view; it must not outlive it.
    if (m_run)
        m_run->cancel();
}

int OnboardingRootView::spacerHeight() const
{
    // With the view's height of 750, the page gets 703 below the 47 of the header, or all 750 in
    // the full-width phases.
    return isFullWidth(m_phase) ? 0 : OnboardingProgressHeader::kHeight;
}

QWidget *OnboardingRootView::makePage(OnboardingStep step)
{
    if (m_dependencies.makePage) {
        if (QWidget *page = m_dependencies.makePage(step, *m_coordinator))
            return page;
    }
    // No page of the step's own (none given, or the microphone check without a sound server): a
    // titled page with the navigation keeps onboarding walkable from the first step to the last.
    if (step == OnboardingStep::completion)
        return makeCompletionStandIn();
    auto *shell = new OnboardingShell(OnboardingShell::Dependencies{
        .coordinator = *m_coordinator,
        .clock = m_dependencies.clock,
        .reduceMotion = m_dependencies.reduceMotion,
        .layout = {.showsPageSubtitle = true}});
    shell->setCanContinue(true);
    return shell;
}

QWidget *OnboardingRootView::makeCompletionStandIn()
{
    // The last page sits on the widened backdrop: light text, no columns.
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(96, 0, 96, 96);
    column->setSpacing(16);
    column->addStretch(1);
    auto *title = new QLabel(localizedString(onboardingStep::titleKey(OnboardingStep::completion)), page);
    QFont titleFont = title->font();
    titleFont.setPixelSize(34);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *subtitle = new QLabel(localizedString(onboardingStep::subtitleKey(OnboardingStep::completion)), page);
    subtitle->setWordWrap(true);
    for (QLabel *label : {title, subtitle}) {
        label->setAlignment(Qt::AlignHCenter);
        label->setStyleSheet(QStringLiteral("color: white;"));
        column->addWidget(label);
    }
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    auto *back = new QPushButton(localizedString("onboarding.back"), page);
    back->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: 1px solid rgba(255,255,255,110);"
                                       " border-radius: 7px; padding: 6px 18px; }"));
    auto *done = new QPushButton(localizedString("onboarding.done"), page);
    QFont bold = done->font();
    bold.setBold(true);
    done->setFont(bold);
    done->setMinimumSize(120, 32);
    done->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 7px; padding: 0 18px; }")
                            .arg(appPalette::brandSelection().name()));
    buttons->addWidget(back);
    buttons->addWidget(done);
    buttons->addStretch(1);
    column->addSpacing(24);
    column->addLayout(buttons);
    column->addStretch(1);
    connect(back, &QPushButton::clicked, this, [this] { m_coordinator->back(); });
    connect(done, &QPushButton::clicked, this, [this] {
        // The signal goes out only if the coordinator accepts the completion; otherwise the page
        // stays as it is.
        if (m_coordinator->complete())
            Q_EMIT completionConfirmed();
    });
    return page;
}

void OnboardingRootView::showStep()
{
    // The step change may come from a button on this very page, whose click handler can still be
    // on the stack. So the page is hidden at once but deleted later from the event loop.
    if (m_page) {
        m_page->hide();
        m_page->deleteLater();
    }
    m_page = makePage(m_coordinator->step());
    // Changing the parent leaves the page hidden; applyEntrancePhase() at the end decides whether
    // it shows.
    m_page->setParent(m_pageColumn);
    // findChildren() returns descendants and not the page itself, so a page that is a shell needs
    // the separate cast below. The same pair appears in applyEntrancePhase().
    for (OnboardingShell *shell : m_page->findChildren<OnboardingShell *>())
        connect(shell, &OnboardingShell::completionConfirmed, this, &OnboardingRootView::completionConfirmed);
    if (auto *shell = qobject_cast<OnboardingShell *>(m_page))
        connect(shell, &OnboardingShell::completionConfirmed, this, &OnboardingRootView::completionConfirmed);
    m_pageColumn->layout()->addWidget(m_page);
    m_header->setPosition(int(m_coordinator->progressPosition()), int(m_coordinator->progressSteps().size()));
    m_header->setComplete(m_coordinator->step() == OnboardingStep::completion);
    // The phase has not changed here, so this brings the new page into line with it without
    // emitting entrancePhaseChanged.
    applyEntrancePhase(m_phase);
}

void OnboardingRootView::startTransition()
{
    // The old run is cancelled before a new one exists, so two runs never write phases into the
    // view in turn.
    if (m_run)
        m_run->cancel();
    m_run.reset();
    if (m_isWindowClosed)
        return;
    // The run starts from the phase now in force. It asks for the closed flag through a callback,
    // so it reads the current value and not a copy from the start.
    m_run = m_coordinator->runTransition(m_phase, m_dependencies.reduceMotion, [this] { return m_isWindowClosed; },
                                         [this](OnboardingEntrancePhase phase) { applyEntrancePhase(phase); });
}

void OnboardingRootView::applyEntrancePhase(OnboardingEntrancePhase phase)
{
    // Compared before m_phase is overwritten; the signal waits until the end, when its receivers
    // find the layout already matching the phase.
    const bool changed = phase != m_phase;
    m_phase = phase;
    const bool headerShown = showsHeader(phase) && !m_isWindowClosed;
    // The resting phases arrive without animation, as does everything under reduce motion.
    const bool animated = !m_dependencies.reduceMotion && phase != OnboardingEntrancePhase::complete
        && phase != OnboardingEntrancePhase::completion && isVisible();
    m_header->present(showsHeader(phase), animated);
    m_header->setActive(headerShown);
    m_backdrop->setFullWidth(isFullWidth(phase));
    if (m_page) {
        // The last page appears only once the backdrop has finished widening.
        const bool isCompletionPage = m_coordinator->step() == OnboardingStep::completion;
        m_page->setVisible(!isCompletionPage || phase == OnboardingEntrancePhase::completion);
        // A shell shows its content only in the complete phase. On the last page the resting phase
        // is completion, so it is passed on as complete; handed over unchanged, it would leave the
        // shell empty.
        for (OnboardingShell *shell : m_page->findChildren<OnboardingShell *>())
            shell->setEntrancePhase(isCompletionPage && phase == OnboardingEntrancePhase::completion
                                        ? OnboardingEntrancePhase::complete
                                        : phase);
        if (auto *shell = qobject_cast<OnboardingShell *>(m_page))
            shell->setEntrancePhase(isCompletionPage && phase == OnboardingEntrancePhase::completion
                                        ? OnboardingEntrancePhase::complete
                                        : phase);
    }
    layoutLayers();
    if (changed)
        Q_EMIT entrancePhaseChanged(phase);
}

void OnboardingRootView::handlePermissionsChanged(bool hasRequiredPermissions)
{
    // Nothing happens while permissions are present, during a reset that takes them away on
    // purpose, or when the user is already on the page that asks for them.
    if (hasRequiredPermissions || m_dependencies.isPermissionResetUnderWay()
        || m_coordinator->step() == OnboardingStep::permissions)
        return;
    // Demo and capture are stopped before the step changes, while the page they run on is still
    // there.
    m_dependencies.resetHotkeyDemo();
    m_dependencies.stopPracticeCapture();
    m_coordinator->returnToPermissions();
}

void OnboardingRootView::setReduceMotion(bool reduceMotion)
{
    if (reduceMotion == m_dependencies.reduceMotion)
        return;
    m_dependencies.reduceMotion = reduceMotion;
    m_backdrop->setReduceMotion(reduceMotion);
    m_header->bar().setReduceMotion(reduceMotion);
    // The run was started with the old setting, so it is replaced by one that begins at the
    // current phase with the new value.
    startTransition();
}

void OnboardingRootView::markWindowClosed()
{
    if (m_isWindowClosed)
        return;
    // Set before anything is told, so a step change caused by the calls below finds the flag and
    // starts no new run.
    m_isWindowClosed = true;
    m_coordinator->markWindowClosed();
    if (m_run)
        m_run->cancel();
    m_header->markWindowClosed();
    for (OnboardingShell *shell : findChildren<OnboardingShell *>())
        shell->markWindowClosed();
}

void OnboardingRootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutLayers();
}

void OnboardingRootView::layoutLayers()
{
    m_backdrop->setGeometry(rect());
    // The column's top depends on the phase, which is why the layers are laid out on each phase as
    // well as on a resize.
    m_pageColumn->setGeometry(QRect(0, spacerHeight(), width(), height() - spacerHeight()));
    m_header->setGeometry(QRect(0, 0, width(), OnboardingProgressHeader::kHeight));
    m_header->raise();
}

} // namespace talvenor
