# What an installed program needs beyond its executable, laid out as platform/Bundle expects it:
# <prefix>/bin/talvenor with its voice-activity helper beside it (bin/talvenor-voice-activity,
# installed by src/segmentation), its resources under <prefix>/share/talvenor (the string tables,
# BundleInfo.json, the key-check clip, the VAD model) and ONNX Runtime under <prefix>/lib, found
# through the executable's own library path, so the prefix may be moved as a whole. All of it
# is the "program" component ("cmake --install <build> --component program").

install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/" DESTINATION share/talvenor COMPONENT program
        PATTERN "icons" EXCLUDE
        REGEX "/Themes/[^/]+$" EXCLUDE)
# The bundle's theme packages, made by the build from the folders of resources/Themes.
install(FILES ${TALVENOR_THEME_PACKAGES} DESTINATION share/talvenor/Themes COMPONENT program)
install(FILES "${TALVENOR_VAD_MODEL}" DESTINATION share/talvenor/VAD COMPONENT program)

# The real file under the name the program asks the loader for (the artefact's
# libonnxruntime.so.1 is a link).
file(REAL_PATH "${TALVENOR_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1" talvenor_onnxruntime_library)
install(FILES "${talvenor_onnxruntime_library}" DESTINATION lib RENAME libonnxruntime.so.1 COMPONENT program)

set_target_properties(talvenor PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
