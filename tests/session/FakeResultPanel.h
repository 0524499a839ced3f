#pragma once

#include "dictation/presentation/ResultPresenter.h"
#include "session/ResultPanelLook.h"

#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace talvenor::testing {

// The result panel on screen as a test sees it: it applies the looks a result presenter
// publishes and keeps the panel's fields and what was done to it in order ("show" and
// "show(activating)" a new presentation, "replyLoading" a reply's, "hide" the immediate hide
// before a write, "present" and "present(activating)" a presentation again, "dismiss" the
// fade-out). Its buttons and the user's edits go to the presenter, as the panel's do.
class FakeResultPanel final {
public:
    TextResultAction action = TextResultAction::copyOnly;
    bool isApplying = false;
    std::optional<QString> message;
    QStringList calls;
    // Whether the panel was marked applying when it was hidden for a write.
    std::vector<bool> applyingWhenHidden;

    QString text;
    bool selectionReady = false;
    std::optional<QString> targetAppName;
    std::optional<QImage> targetAppIcon;
    bool shown = false;
    // "loading", "ready" or "failed: <message>"; empty for a plain result.
    QString replyState;

    struct Actions {
        std::function<void()> close;
        std::function<void(const QString &text)> copy;
        std::function<void(const QString &text)> apply;
        std::function<void()> retry;
    };
    // The buttons of the presentation shown last (a text result's or a reply's).
    Actions actions;
    Actions replyActions;
    // Every look applied, in order.
    std::vector<ResultPanelLook> looks;

    void follow(ResultPresenter &presenter)
    {
        m_presenter = &presenter;
        QObject::connect(&presenter, &ResultPresenter::lookChanged, &m_context,
                         [this](const ResultPanelLook &look) { apply(look); });
    }

    // The user types `edited` into the panel.
    void edit(const QString &edited)
    {
        text = edited;
        m_presenter->editText(edited);
    }

    void apply(const ResultPanelLook &look)
    {
        const ResultPanelLook before = looks.empty() ? ResultPanelLook{} : looks.back();
        looks.push_back(look);
        if (!look.isShown()) {
            if (before.isShown()) {
                calls.append(look.hidesAtOnce ? "hide" : "dismiss");
                if (look.hidesAtOnce)
                    applyingWhenHidden.push_back(isApplying);
            }
            shown = false;
            return;
        }
        ResultPresenter *presenter = m_presenter;
        const ResultPanelLook shownBefore = std::exchange(m_shown, look);
        if (look.presentation != shownBefore.presentation) {
            Actions buttons{.close = [presenter] { presenter->close(); },
                            .copy = [presenter](const QString &copied) { presenter->copy(copied); },
                            .apply = [presenter](const QString &applied) { presenter->apply(applied); },
                            .retry = [presenter] { presenter->retry(); }};
            if (look.isReply()) {
                calls.append("replyLoading");
                replyActions = buttons;
            } else {
                calls.append(look.kind == ResultPanelLook::Kind::recoveryPreview
                                 ? "recovering"
                                 : (look.isActivating ? "show(activating)" : "show"));
                actions = buttons;
            }
            text = look.text;
        } else if (!before.isShown()) {
            calls.append(look.isActivating ? "present(activating)" : "present");
        }
        if (look.text != shownBefore.text || look.kind != shownBefore.kind)
            text = look.text;
        shown = true;
        action = look.action;
        isApplying = look.isApplying;
        message = look.deliveryMessage;
        selectionReady = look.isSelectionReady;
        targetAppName = look.targetAppName;
        targetAppIcon = look.targetAppIcon;
        switch (look.kind) {
        case ResultPanelLook::Kind::replyLoading:
            replyState = QStringLiteral("loading");
            break;
        case ResultPanelLook::Kind::replyDraft:
            replyState = QStringLiteral("ready");
            break;
        case ResultPanelLook::Kind::replyFailure:
            replyState = QStringLiteral("failed: ") + look.failureMessage;
            break;
        case ResultPanelLook::Kind::result:
        case ResultPanelLook::Kind::recoveryPreview:
        case ResultPanelLook::Kind::hidden:
            replyState.clear();
            break;
        }
    }

private:
    QObject m_context;
    ResultPresenter *m_presenter = nullptr;
    ResultPanelLook m_shown;
};

} // namespace talvenor::testing
