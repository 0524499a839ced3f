# Accessibility seams: the focused window and element of other applications and their text,
# over AT-SPI2 (libatspi).
talvenor_add_area(platform/accessibility
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/AccessibilityService.h
        ${CMAKE_CURRENT_LIST_DIR}/AccessibleElement.h
        ${CMAKE_CURRENT_LIST_DIR}/AccessibleNodeReader.h
        ${CMAKE_CURRENT_LIST_DIR}/TextRange.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/AtspiAccessibilityService.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/AtspiAccessibleElement.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/AtspiAccessibleElement.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/AtspiAccessibleNodeReader.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/AtspiAccessibleNodeReader.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/AtspiErrorCode.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/AtspiErrorCode.h
    PUBLIC_LIBS
        talvenor_platform Qt6::Core Qt6::Gui
    PRIVATE_LIBS
        PkgConfig::ATSPI)
