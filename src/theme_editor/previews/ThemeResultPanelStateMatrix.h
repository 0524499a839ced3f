#pragma once

#include "ui/MotionSwitches.h"
#include "theme/ThemeInspection.h"
#include "theme/ThemeRecord.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;

namespace talvenor {

class Clock;
class EditableTextProvider;
class TextEditorContent;
class ThemeInspectionSink;

// The result panel of one theme in four situations side by side, two to a row under their
// labels: a finished text, a text still arriving, a reply being prepared and a failed reply. Each
// cell is the real panel content drawn read-only from a sample model of its own; the four models
// are made once with their sample texts and never change, whatever record or label colour comes
// later. Their activity spinners turn by `clock` while the motion switches let them. The grid
// edits nothing and takes no input. Main thread only.
class ThemeResultPanelStateMatrix : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 400;
    static constexpr int kColumnSpacing = 32;
    static constexpr int kRowSpacing = 18;
    static constexpr int kVerticalPadding = 12;

    struct Cell {
        ThemeResultPreviewState state;
        QString labelKey;
        bool offersRetry = false;
        QLabel *label = nullptr;
        EditableTextProvider *provider = nullptr;
        TextEditorContent *content = nullptr;
    };

    ThemeResultPanelStateMatrix(ThemeRecord record, Clock &clock, QColor labelColor, QWidget *parent = nullptr);
    ~ThemeResultPanelStateMatrix() override;

    void setRecord(ThemeRecord record);
    const ThemeRecord &record() const { return m_record; }
    void setLabelColor(QColor labelColor);
    // Whether the spinners may turn (the editor lets them only while its sample plays).
    void setMotion(MotionSwitches motion);
    // Inside the editor: each cell reports as "result." followed by its label.
    void setInspectionSink(ThemeInspectionSink *sink);

    // edit, streaming, reply loading, error.
    const std::array<Cell, 4> &cells() const { return m_cells; }

private:
    void showLabels();
    void applyInspection();

    ThemeRecord m_record;
    QColor m_labelColor;
    ThemeInspectionSink *m_sink = nullptr;
    std::array<Cell, 4> m_cells;
};

namespace themeResultPreview {

// A fresh sample model of the state, its texts looked up now.
std::unique_ptr<EditableTextProvider> makeProvider(ThemeResultPreviewState state);
// The state's sample texts in the interface language, written into its model.
void showSampleTexts(EditableTextProvider &provider, ThemeResultPreviewState state);
QString labelKey(ThemeResultPreviewState state);
bool offersRetry(ThemeResultPreviewState state);

} // namespace themeResultPreview

} // namespace talvenor
