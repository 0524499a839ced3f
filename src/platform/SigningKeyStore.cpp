#include "platform/SigningKeyStore.h"
