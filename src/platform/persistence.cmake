# The persistent object store: one SQLite file with a schema version and our own forward
# migrations. Everything that knows SQLite (handles, error codes, pragmas, damaged files) is here.
talvenor_add_area(platform/persistence
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PersistenceContainer.cpp ${CMAKE_CURRENT_LIST_DIR}/PersistenceContainer.h
        ${CMAKE_CURRENT_LIST_DIR}/StoreStatement.cpp ${CMAKE_CURRENT_LIST_DIR}/StoreStatement.h
    PUBLIC_LIBS
        talvenor_platform Qt6::Core
    PRIVATE_LIBS
        SQLite::SQLite3)

# Playing a stored clip through the sound server.
talvenor_add_area(platform/playback
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/AudioClipPlayer.cpp ${CMAKE_CURRENT_LIST_DIR}/AudioClipPlayer.h
        ${CMAKE_CURRENT_LIST_DIR}/linux/QtAudioClipPlayer.cpp ${CMAKE_CURRENT_LIST_DIR}/linux/QtAudioClipPlayer.h
    PUBLIC_LIBS
        talvenor_platform Qt6::Core
    PRIVATE_LIBS
        Qt6::Multimedia)
