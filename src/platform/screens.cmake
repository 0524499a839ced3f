# Screen geometry: the y-up space of the panels' placement rules and the live screen layout.
talvenor_add_area(platform/screens
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/ScreenSpace.h
        ${CMAKE_CURRENT_LIST_DIR}/ScreenLayout.cpp
        ${CMAKE_CURRENT_LIST_DIR}/ScreenLayout.h
    PUBLIC_LIBS
        Qt6::Gui)
