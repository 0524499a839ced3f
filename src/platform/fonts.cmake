# The installed-fonts seam: the faces the desktop's font configuration offers, over fontconfig.
talvenor_add_area(platform/fonts
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/InstalledFontCatalog.cpp
        ${CMAKE_CURRENT_LIST_DIR}/InstalledFontCatalog.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/FontconfigFontCatalog.cpp
    PUBLIC_LIBS
        talvenor_platform Qt6::Core
    PRIVATE_LIBS
        Fontconfig::Fontconfig)
