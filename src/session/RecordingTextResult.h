#pragma once

#include "insertion/TextInsertionTarget.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace talvenor {

// A text waiting to be shown in, or applied from, the result panel.
struct RecordingTextResult {
    QUuid id;
    QString text; // takes the panel's edits when another flow takes the panel over
    std::shared_ptr<TextInsertionTarget> target;
    std::optional<QUuid> historyRecordingID;
    bool replacesInsertion = false; // applying it replaces text already written into the target
    bool uncertain = false;         // the earlier write into the target could not be confirmed
    // The take was to be typed, but its window offered no field to type into (a program without
    // an accessibility tree, such as a terminal, or nothing focused): the panel says so, and why,
    // by how the target's capture ended (kept here: the result lets go of a target it can no
    // longer write into).
    bool hadNoFieldToWrite = false;
    std::optional<TextInsertionTarget::CaptureOutcome> captureOutcome = std::nullopt;
    // The target's application has been closed since.
    bool isApplicationClosed = false;
    // The field holds other characters where the take's keys went (they met another keyboard
    // layout): applying the text puts it in their place.
    bool fieldDiffers = false;
};

} // namespace talvenor
