#pragma once

class QWindow;

namespace talvenor::windowManagerActions {

// Asks the window manager to offer nothing for the window but moving it: no minimise, maximise,
// full screen, resize or close, as a button, in its window menu or on a key. It is said twice, as
// managers differ in what they honour: in the Motif functions, and by marking the window a
// toolbar, which the managers that disregard the Motif minimise do not minimise either. The
// decorations Qt asked for stay.
//
// Qt writes both properties itself when it creates the native window and when the window's flags
// change, replacing these: call it once the native window exists and after every flag change (a
// window whose flags are set once can call it from each show event, which comes before the map).
// Does nothing off X11 or before the native window exists. Main thread only.
void offerOnlyMove(QWindow *window);

} // namespace talvenor::windowManagerActions
