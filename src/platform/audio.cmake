# Audio device seams: the microphone catalog over the sound server, the capture engine (a
# record stream per engine), and the shared connection that every libpulse user of the program
# goes through.
talvenor_add_area(platform/audio
    SOURCES
        AudioCaptureEngine.h
        AudioDeviceCatalog.cpp AudioDeviceCatalog.h
        linux/PulseConnection.cpp linux/PulseConnection.h
        linux/PulseAudioCaptureEngine.cpp linux/PulseAudioCaptureEngine.h
        linux/PulseAudioDeviceCatalog.cpp linux/PulseAudioDeviceCatalog.h
    PUBLIC_LIBS
        talvenor_platform Qt6::Core
    PRIVATE_LIBS
        PkgConfig::PULSE)
