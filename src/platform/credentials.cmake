# Credentials: the keychain seam. Secrets live in the desktop's Secret Service; QtKeychain
# writes and removes them, and QtDBus asks the service whether its default collection is
# unlocked (QtKeychain cannot tell a locked collection from a missing item), sets the item
# labels QtKeychain has no setting for and reads the secrets (OpenSSL for the encrypted
# transfer).
find_package(QCoro6 REQUIRED COMPONENTS Core DBus)

talvenor_add_area(platform/credentials
    SOURCES
        CredentialStore.cpp CredentialStore.h
        CredentialStoreLoader.cpp CredentialStoreLoader.h
        InMemoryCredentialStore.cpp InMemoryCredentialStore.h
        linux/SecretServiceBus.cpp linux/SecretServiceBus.h
        linux/SecretServiceCredentialStore.cpp linux/SecretServiceCredentialStore.h
        linux/SecretServiceItemReader.cpp linux/SecretServiceItemReader.h
        linux/SecretServiceState.cpp linux/SecretServiceState.h
        linux/SecretTransferKeys.cpp linux/SecretTransferKeys.h
    PUBLIC_LIBS
        talvenor_platform QCoro6::Core Qt6::Core
    PRIVATE_LIBS
        OpenSSL::Crypto QCoro6::DBus Qt6::DBus Qt6Keychain::Qt6Keychain)
