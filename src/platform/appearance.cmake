# Desktop appearance settings the views follow: whether the user asked for less motion.
talvenor_add_area(platform/appearance
    SOURCES
        MotionPreferences.cpp MotionPreferences.h
        linux/DesktopMotionPreferences.cpp linux/DesktopMotionPreferences.h
        linux/DesktopMotionWatch.cpp linux/DesktopMotionWatch.h
    PUBLIC_LIBS
        talvenor_platform Qt6::Core
    PRIVATE_LIBS
        Qt6::DBus)
