#pragma once

#include "theme/ThemeError.h"

namespace talvenor {

// The error of every theme check: one of the checks' fixed sentences.
class ThemeValidationError : public ThemeError {
public:
    explicit ThemeValidationError(QString message)
        : ThemeError(std::move(message))
    {
    }

    bool operator==(const ThemeValidationError &other) const { return message() == other.message(); }
};

} // namespace talvenor
