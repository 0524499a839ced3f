# Credentials: the keychain seam. Secrets live in the desktop's Secret Service; QtKeychain
# moves the secret itself and QtDBus asks the service whether its default collection is
# unlocked (QtKeychain cannot tell a locked collection from a missing item) and sets the item
# labels QtKeychain has no setting for.
find_package(QCoro6 REQUIRED COMPONENTS Core DBus)

talvenor_add_area(platform/credentials
    SOURCES
        CredentialStore.cpp CredentialStore.h
        CredentialStoreLoader.cpp CredentialStoreLoader.h
        InMemoryCredentialStore.cpp InMemoryCredentialStore.h
        linux/SecretServiceCredentialStore.cpp linux/SecretServiceCredentialStore.h
        linux/SecretServiceState.cpp linux/SecretServiceState.h
    PUBLIC_LIBS
        talvenor_platform QCoro6::Core Qt6::Core
    PRIVATE_LIBS
        QCoro6::DBus Qt6::DBus Qt6Keychain::Qt6Keychain)
