# Workspace seams: the frontmost and running applications and activation, over the window
# manager's EWMH properties; floating panels pinned to every desktop and their input regions;
# what the window manager offers to do with a window; whether a compositing manager runs; the
# colours of the tray's panel; and the clipboard, over QClipboard.
talvenor_add_area(platform/workspace
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/Clipboard.h
        ${CMAKE_CURRENT_LIST_DIR}/ClipboardSaveSelection.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ClipboardSaveSelection.h
        ${CMAKE_CURRENT_LIST_DIR}/CompositingManager.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/XcbCompositingManager.cpp
        ${CMAKE_CURRENT_LIST_DIR}/FloatingWindowPinning.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/EwmhFloatingWindowPinning.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WindowInputRegion.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/XcbWindowInputRegion.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WindowManagerActions.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/XcbWindowManagerActions.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/XcbAtoms.h
        ${CMAKE_CURRENT_LIST_DIR}/Workspace.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/EwmhWorkspace.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/EwmhWorkspace.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/QtClipboard.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/QtClipboard.h
        ${CMAKE_CURRENT_LIST_DIR}/TrayPanelAppearance.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/X11TrayPanelAppearance.cpp
    PUBLIC_LIBS
        talvenor_platform Qt6::Core Qt6::Gui
    PRIVATE_LIBS
        PkgConfig::XCB)
