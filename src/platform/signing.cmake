# Request signing: a P-256 key that lives in the keychain. There is no hardware key store on
# Linux, so the key is a software key generated here with OpenSSL and kept as PKCS#8 bytes
# in the Secret Service through the credentials seam.
talvenor_add_area(platform/signing
    SOURCES
        SigningKey.h
        SigningKeyStore.cpp SigningKeyStore.h
        linux/KeychainSigningKeyStore.cpp linux/KeychainSigningKeyStore.h
        linux/OpenSslSigningKey.cpp
    PUBLIC_LIBS
        talvenor_platform_credentials QCoro6::Core Qt6::Core
    PRIVATE_LIBS
        OpenSSL::Crypto)
