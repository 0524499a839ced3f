/*
 * Reads a theme package through the store, checks its id, asks before overwriting an installed
 * theme and hands the record to the store for installation. Control runs through two callbacks,
 * one for the read and one for the install, and each branch ends in a single call to `done`, with
 * the id on success and nullopt otherwise.
 */
#include "theme_editor/gallery/ThemePackageInstallFlow.h"

#include "core/LanguageManager.h"
#include "theme/ThemeStore.h"
#include "theme_editor/dialogs/ThemeDialogs.h"

#include <QPointer>

#include <algorithm>

#include <utility>

namespace talvenor {

namespace themePackageInstall {

void installFromFile(const QString &filePath, ThemeStore &store, AlertPresenter &alerts, InstallDone done)
{
    // The read may finish after this call has returned, so the callback holds the store weakly and
    // gives up quietly once it is gone.
    QPointer<ThemeStore> library(&store);
    store.readPackage(filePath, [library, &alerts, done = std::move(done)](const ThemePackageOutcome &read) {
        if (!library) {
            done(std::nullopt);
            return;
        }
        if (!read.succeeded()) {
            alerts.showError(read.error);
            done(std::nullopt);
            return;
        }
        const ThemeRecord &record = *read.record;
        if (record.id() == QLatin1String(ThemeStore::kDefaultThemeId)) {
            alerts.showError(QStringLiteral("Default Theme cannot be replaced."));
            done(std::nullopt);
            return;
        }
        // The id decides what is replaced: the question names the installed theme and the new one.
        const QList<ThemeRecord> &themes = library->themes();
        const auto installed = std::find_if(themes.begin(), themes.end(),
                                            [&record](const ThemeRecord &theme) { return theme.id() == record.id(); });
        // Kept as a bool because the question runs modally: the iterator serves only to build the
        // question's text and is not touched afterwards, when the list may have changed.
        const bool isReplacing = installed != themes.end();
        if (isReplacing
            && !alerts.confirm(localizedString(QStringLiteral("theme.replace.title")),
                               localizedString(QStringLiteral("theme.replace.names_fmt"))
                                   .arg(installed->definition.name, installed->definition.version,
                                        record.definition.name, record.definition.version),
                               localizedString(QStringLiteral("theme.replace.action")),
                               localizedString(QStringLiteral("common.cancel")))) {
            done(std::nullopt);
            return;
        }
        // The record the question named is the one installed: the file may have changed since.
        if (!library) {
            // The store can be destroyed while the modal question is open, so it is tested a
            // second time.
            done(std::nullopt);
            return;
        }
        library->installPackage(record, isReplacing, [&alerts, done](const ThemePackageOutcome &installed) {
            if (!installed.succeeded()) {
                alerts.showError(installed.error);
                done(std::nullopt);
                return;
            }
            done(installed.record->id());
        });
    });
}

} // namespace themePackageInstall

} // namespace talvenor
