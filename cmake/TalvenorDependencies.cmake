# Every third-party dependency is found here, once, and exposed as an imported target.
# scripts/setup installs all of them (Debian packages, plus the npm-registry artefacts
# for ONNX Runtime and the Silero model under TALVENOR_DEPS_DIR).

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network WebSockets Svg Multimedia Test DBus)
# Qt's test library defines the test's source and build folders for QFINDTESTDATA, which no test
# here uses; those absolute paths in every test's compile line would keep a fresh clone from the
# compiler cache. The tests find their files through TestEnvironment instead.
set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
find_package(QCoro6 REQUIRED COMPONENTS Core Network WebSockets)
find_package(Qt6Keychain REQUIRED)
find_package(QuaZip-Qt6 REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
# The PostScript name and variation axes of a theme's embedded font.
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(PkgConfig REQUIRED)

pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shape xcb-xinput xcb-xtest xkbcommon xkbcommon-x11)
# atspi alone does not link: its objects are GObjects (g_object_unref lives in gobject-2.0).
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0 glib-2.0)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavutil libswresample)
# The AAC encoder's codec and container libraries bring some seventy more (every codec FFmpeg was
# built with, some 15 MB resident). The program loads them itself while takes need them, so it
# compiles against their headers alone; tests that read the files back link them.
pkg_check_modules(FFMPEG_CODEC REQUIRED IMPORTED_TARGET libavcodec libavformat)
add_library(ffmpeg::codec_headers INTERFACE IMPORTED GLOBAL)
set_target_properties(ffmpeg::codec_headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${FFMPEG_CODEC_INCLUDE_DIRS}")
# Single-precision transforms for the live waveform's spectrum.
pkg_check_modules(FFTW REQUIRED IMPORTED_TARGET fftw3f)

# ONNX Runtime comes from an npm-registry package (Debian has none); scripts/setup unpacks
# the shared library and its C API headers, checked against recorded hashes.
set(TALVENOR_ONNXRUNTIME_DIR "${TALVENOR_DEPS_DIR}/onnxruntime")
set(TALVENOR_VAD_MODEL "${TALVENOR_DEPS_DIR}/vad/silero_vad.onnx")
if(NOT EXISTS "${TALVENOR_ONNXRUNTIME_DIR}/include/onnxruntime_c_api.h"
   OR NOT EXISTS "${TALVENOR_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1")
    message(FATAL_ERROR "ONNX Runtime not found under ${TALVENOR_ONNXRUNTIME_DIR}: run scripts/setup first")
endif()
add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
    IMPORTED_LOCATION "${TALVENOR_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1"
    IMPORTED_SONAME "libonnxruntime.so.1"
    INTERFACE_INCLUDE_DIRECTORIES "${TALVENOR_ONNXRUNTIME_DIR}/include")
# The program loads the library itself while a take needs it and unloads it after (its code and
# global tables are some 25 MB), so it compiles against the headers alone and finds the library
# along its run path: in the build tree the dependency folder, given to every executable here;
# installed, lib/ beside bin/ (TalvenorInstall.cmake). Tests and benchmarks that call the runtime
# directly link onnxruntime::onnxruntime.
add_library(onnxruntime::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(onnxruntime::headers PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${TALVENOR_ONNXRUNTIME_DIR}/include")
list(APPEND CMAKE_BUILD_RPATH "${TALVENOR_ONNXRUNTIME_DIR}/lib")

if(TALVENOR_BUILD_TESTS OR TALVENOR_BUILD_BENCHMARKS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(TALVENOR_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
