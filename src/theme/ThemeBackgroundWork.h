#pragma once

#include <QThreadPool>

namespace talvenor {

// The workers that read, check and decode themes' images and fonts. They leave one core to the
// main thread: a gallery of heavy themes keeps every worker busy for a while, and the cards must
// go on answering meanwhile. Any thread.
//
// A worker may still run while the process exits: the pool is a static that waits for its work
// when statics are destroyed, in an order no file decides. So every cache a worker fills is made
// once and never destroyed; the program itself drains the pool before it takes the application
// object down.
namespace themeBackgroundWork {

QThreadPool &pool();

} // namespace themeBackgroundWork

} // namespace talvenor
