#pragma once

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace talvenor {

class TextInsertionTarget;

// A text waiting to be shown in, or applied from, the result panel.
struct RecordingTextResult {
    QUuid id;
    QString text; // takes the panel's edits when another flow takes the panel over
    std::shared_ptr<TextInsertionTarget> target;
    std::optional<QUuid> historyRecordingID;
    bool replacesInsertion = false; // applying it replaces text already written into the target
    bool uncertain = false;         // the earlier write into the target could not be confirmed
    // The take was to be typed, but its window offered no field to type into (a program without
    // an accessibility tree, such as a terminal, or nothing focused): the panel says so.
    bool hadNoFieldToWrite = false;
};

} // namespace talvenor
