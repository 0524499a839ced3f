#pragma once

#include "ui/MotionSwitches.h"
#include "result_panel/EditableTextProvider.h"
#include "result_panel/ResultPanelActions.h"
#include "result_panel/ResultPanelLayout.h"
#include "theme/ThemeInspectionContext.h"
#include "theme/ThemeRecord.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace talvenor {

class Clock;
class ResultActivityIndicator;

// The result panel's body: the themed surface, the editor area in the form the model asks for,
// the divider, the delivery message and the action bar. It is as wide as the body plus the
// surface's outsets and as tall as the model's measured height; every change of that height is
// reported upward. Main thread only.
class TextEditorContent : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onClose;
        std::function<void()> onCopy;
        std::function<void()> onApply;
        // Absent when no retry is offered.
        std::function<void()> onRetry = {};
    };

    // `theme` is read afresh at each refresh; `clock` turns the activity spinners; `isThemePreview`
    // shows the text read-only.
    TextEditorContent(EditableTextProvider &provider, std::function<const ThemeRecord &()> theme, Clock &clock,
                      Actions actions, bool isThemePreview = false, QWidget *parent = nullptr);

    double bodyHeight() const { return m_bodyHeight; }
    // Where the body is drawn; shorter than bodyHeight() under a height limit.
    QRect bodyRect() const;
    // A screen lower than the body: the body is cut to this height and its editor scrolls.
    void setHeightLimit(double bodyHeightLimit);
    ThemeInsets outsets() const { return m_outsets; }
    resultPanelLayout::EditorForm editorForm() const { return m_form; }
    // The parts tests and the window look at.
    QPlainTextEdit *editor() const { return m_editor; }
    QPlainTextEdit *streamView() const { return m_stream; }
    QList<QWidget *> actionButtons() const;

    // Restyles for the current theme and model.
    void refresh();
    // Whether the activity spinners may turn; they do by default.
    void setMotion(MotionSwitches motion);

    // Inside the theme editor's previews: the surface, texts, divider, indicators, failure symbol
    // and buttons are offered to the sink. None: nothing is reported and nothing else changes.
    void setInspection(std::optional<ThemeInspectionContext> context);
    // The tagged parts shown now, in this widget's coordinates; empty without an inspection.
    QList<ThemeInspectionRegion> inspectionRegions() const;

Q_SIGNALS:
    // The body height (without outsets) changed; not sent for the first measurement.
    void heightChanged(double height);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildEditorArea(Clock &clock);
    void buildActionBar(Clock &clock);
    void showText();
    void followStream(const QString &text);
    void rebuildButtons(const ThemeRecord &record);
    double measuredHeight(const ThemeRecord &record);

    EditableTextProvider &m_provider;
    std::function<const ThemeRecord &()> m_theme;
    Actions m_actions;
    bool m_isThemePreview;

    double m_bodyHeight = -1;
    double m_heightLimit = resultPanelLayout::kMaximumBodyHeight + resultPanelLayout::kDeliveryRowHeight
                           + resultPanelLayout::kSecondActionRowHeight;
    ThemeInsets m_outsets;
    resultPanelLayout::EditorForm m_form = resultPanelLayout::EditorForm::editor;

    QWidget *m_body = nullptr;
    QStackedWidget *m_editorArea = nullptr;
    QWidget *m_loadingView = nullptr;
    ResultActivityIndicator *m_loadingIndicator = nullptr;
    QLabel *m_loadingLabel = nullptr;
    QWidget *m_failureView = nullptr;
    QLabel *m_failureSymbol = nullptr;
    QLabel *m_failureMessage = nullptr;
    QPlainTextEdit *m_stream = nullptr;
    QLabel *m_readOnlyText = nullptr;
    QPlainTextEdit *m_editor = nullptr;
    QWidget *m_divider = nullptr;
    QLabel *m_deliveryMessage = nullptr;
    QWidget *m_receivingStatus = nullptr;
    ResultActivityIndicator *m_receivingIndicator = nullptr;
    QLabel *m_receivingLabel = nullptr;
    QWidget *m_buttonGroup = nullptr;
    QString m_streamedText;

    struct ButtonsKey {
        std::vector<std::vector<ResultPanelButtonEntry>> rows;
        // The buttons' texts, which change with the interface language.
        QStringList labels;
        QString accessibility;
        qint64 icon = 0;
        ThemeDefinition theme;
        bool operator==(const ButtonsKey &) const = default;
    };
    std::optional<ButtonsKey> m_buttonsKey;

    struct HeightKey {
        QFont font;
        std::optional<ReplyPanelState> replyState;
        bool streaming = false;
        bool delivery = false;
        TextResultAction resultAction = TextResultAction::copyOnly;
        bool operator==(const HeightKey &) const = default;
    };
    struct HeightMemo {
        HeightKey key;
        QString text;
        bool bodyAtMaximum = false;
        double height = 0;
    };
    std::optional<HeightMemo> m_heightMemo;

    struct InspectionTags {
        ThemeSurfaceInspectionTags surface;
        ThemeInspectionTag text;
        ThemeInspectionTag divider;
        ThemeInspectionTag loadingIndicator;
        ThemeInspectionTag loadingLabel;
        ThemeInspectionTag failureSymbol;
        ThemeInspectionTag failureMessage;
        ThemeInspectionTag receivingIndicator;
        ThemeInspectionTag receivingLabel;
    };
    struct InspectedButton {
        QPointer<QWidget> button;
        bool isBold = false;
        ThemeInspectionTag tag;
    };
    std::optional<ThemeInspectionContext> m_inspection;
    InspectionTags m_inspectionTags;
    std::vector<InspectedButton> m_inspectedButtons;
};

} // namespace talvenor
