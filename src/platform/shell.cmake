# The application shell's seams: machine identity, login item, single instance, activation
# policy, permission probes (accessibility bus, sound server), desktop settings links.
talvenor_add_area(platform/shell
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/AccessibilityTrust.h
        ${CMAKE_CURRENT_LIST_DIR}/ActivationPolicy.cpp ${CMAKE_CURRENT_LIST_DIR}/ActivationPolicy.h
        ${CMAKE_CURRENT_LIST_DIR}/InstanceLock.h
        ${CMAKE_CURRENT_LIST_DIR}/InstanceChannel.cpp ${CMAKE_CURRENT_LIST_DIR}/InstanceChannel.h
        ${CMAKE_CURRENT_LIST_DIR}/LoginItem.h
        ${CMAKE_CURRENT_LIST_DIR}/MachineIdentity.h
        ${CMAKE_CURRENT_LIST_DIR}/MicrophoneAccess.h
        ${CMAKE_CURRENT_LIST_DIR}/ProcessIdentity.h
        ${CMAKE_CURRENT_LIST_DIR}/ShellLogging.cpp ${CMAKE_CURRENT_LIST_DIR}/ShellLogging.h
        ${CMAKE_CURRENT_LIST_DIR}/SystemSettingsLinks.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/AtspiAccessibilityTrust.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/EtcMachineIdentity.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/PosixInstanceLock.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/ProcProcessIdentity.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/PulseMicrophoneAccess.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/XdgAutostartLoginItem.cpp
        ${CMAKE_CURRENT_LIST_DIR}/linux/XdgSystemSettingsLinks.cpp
    PUBLIC_LIBS
        talvenor_platform Qt6::Core Qt6::Network
    PRIVATE_LIBS
        talvenor_platform_audio Qt6::DBus PkgConfig::PULSE)
