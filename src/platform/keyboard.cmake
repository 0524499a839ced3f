# Keyboard seams: the session-wide key tap and monitors, the keyboard layout and the key
# synthesiser, the interceptor of the program's own keys, the tag and record of the program's own
# synthetic events, the clock of the user's last typing, with their X11 backends (XInput2,
# xkbcommon, XTest) and Qt.
talvenor_add_area(platform/keyboard
    SOURCES
        KeyboardBackends.cpp KeyboardBackends.h
        KeyEvent.h
        KeyCombinationGrab.h
        KeyEventTap.h
        KeyboardLayout.h
        KeyboardSynthesizer.h
        LocalKeyEventInterceptor.cpp LocalKeyEventInterceptor.h
        ModifierFlagState.cpp ModifierFlagState.h
        RawKeyEventReader.cpp RawKeyEventReader.h
        SyntheticEventTag.h
        SyntheticKeyEventRecord.cpp SyntheticKeyEventRecord.h
        TextInputInteractionClock.cpp TextInputInteractionClock.h
        linux/QtKeyEventTranslator.cpp linux/QtKeyEventTranslator.h
        linux/QtLocalKeyEventInterceptor.cpp linux/QtLocalKeyEventInterceptor.h
        linux/QtLocalKeyEventMonitor.cpp linux/QtLocalKeyEventMonitor.h
        linux/X11KeyCodes.cpp linux/X11KeyCodes.h
        linux/X11KeyCombinationGrab.cpp linux/X11KeyCombinationGrab.h
        linux/X11KeyEventSources.cpp linux/X11KeyEventSources.h
        linux/XInput2KeyEventTap.cpp
        linux/XTestKeyboardSynthesizer.cpp linux/XTestKeyboardSynthesizer.h
        linux/XkbHandles.h
        linux/XkbKeyStrokes.cpp linux/XkbKeyStrokes.h
        linux/XkbKeyboardLayout.cpp linux/XkbKeyboardLayout.h
        linux/XkbLayoutTracker.cpp linux/XkbLayoutTracker.h
    PUBLIC_LIBS
        talvenor_platform QCoro6::Core Qt6::Core Qt6::Gui
    PRIVATE_LIBS
        PkgConfig::XCB xcb-xkb)
