# Media encoding: AAC in an MP4 (M4A) container for uploads, through FFmpeg (its codec and
# container libraries loaded at run time).
talvenor_add_area(platform/media
    SOURCES
        AacEncoder.cpp AacEncoder.h
        linux/FfmpegAacEncoder.cpp linux/FfmpegAacEncoder.h
    PUBLIC_LIBS
        Qt6::Core
    PRIVATE_LIBS
        talvenor_platform PkgConfig::FFMPEG ffmpeg::codec_headers)
