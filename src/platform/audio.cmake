# Audio device seams: the microphone catalog over the sound server, and the shared connection
# that every libpulse user of the program goes through.
talvenor_add_area(platform/audio
    SOURCES
        AudioDeviceCatalog.cpp AudioDeviceCatalog.h
        linux/PulseConnection.cpp linux/PulseConnection.h
        linux/PulseAudioDeviceCatalog.cpp linux/PulseAudioDeviceCatalog.h
    PUBLIC_LIBS
        talvenor_platform Qt6::Core
    PRIVATE_LIBS
        PkgConfig::PULSE)
