#pragma once

#include <QThreadPool>

namespace talvenor {

// The workers that read, check and decode themes' images and fonts. They leave one core to the
// main thread: a gallery of heavy themes keeps every worker busy for a while, and the cards must
// go on answering meanwhile. Any thread.
namespace themeBackgroundWork {

QThreadPool &pool();

} // namespace themeBackgroundWork

} // namespace talvenor
