/*
 * Copies the source application's details from the recording session and renders them as the
 * labelled text a prompt shows.
 */
#include "context/RealtimeContext.h"

#include "core/LanguageManager.h"

#include <QStringList>

namespace talvenor {

RealtimeContext RealtimeContext::from(const RecordingSessionSourceContext &source)
{
    // Filled by position, so this order must follow the field declarations; the fields share one
    // type, and a swapped pair would still compile.
    return {source.appName, source.bundleID, source.windowTitle, source.documentPath};
}

QString RealtimeContext::promptText() const
{
    // A context with just a bundle identifier ends here too.
    if (describesNothing())
        return localizedString("prompt.env_none");
    QStringList lines;
    const auto add = [&lines](const char *labelKey, const std::optional<QString> &value) {
        if (value)
            lines.append(localizedString(labelKey) + QStringLiteral(": ") + *value);
    };
    add("prompt.env_app", appName);
    add("prompt.env_window", windowTitle);
    add("prompt.env_document", documentPath);
    return lines.join(localizedString("prompt.separator"));
}

} // namespace talvenor
