#include "history/Recording.h"

namespace talvenor {

QString Recording::preferredText() const
{
    if (userEditedText)
        return *userEditedText;
    if (enhancedText)
        return *enhancedText;
    if (originalText)
        return *originalText;
    return {};
}

} // namespace talvenor
