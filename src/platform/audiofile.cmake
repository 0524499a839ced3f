# Stored audio files read into float samples: the theme previews' spoken clip.
talvenor_add_area(platform/audiofile
    SOURCES
        AudioFileReader.h
        linux/WavAudioFileReader.cpp linux/WavAudioFileReader.h
    PUBLIC_LIBS
        Qt6::Core)
