# Bringing the program's windows to the front through the window manager.
talvenor_add_area(platform/windowing
    SOURCES
        WindowActivation.h
        linux/QtWindowActivation.cpp
    PUBLIC_LIBS
        talvenor_platform Qt6::Widgets)
