# Pictures of single windows of other applications, for the reply assistant.
talvenor_add_area(platform/windowcapture
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/WindowCapture.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/XcbWindowCapture.cpp
    PUBLIC_LIBS
        Qt6::Gui
    PRIVATE_LIBS
        PkgConfig::XCB)
