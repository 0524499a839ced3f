#pragma once

namespace talvenor {

// How a capture ended, as the dictation's controller reports it once the user is to learn it.
// A capture given up (a cancel, a start that never delivered, a take with no audio at all) is no
// end of this kind: it only leaves the dictation as it was.
enum class CaptureEnd {
    // The take went to the queue.
    kept,
    // The take was too short and too quiet to hold speech, and was dropped.
    droppedShort,
    // The microphone failed to start or its audio path failed mid-take; the take was dropped.
    failed,
    // The microphone went away mid-take. What it recorded goes on after a pause; a take that
    // turns out too short then reports `droppedShort` as the pause ends.
    interrupted,
};

} // namespace talvenor
