/*
 * Parks a write transaction of a second controller on its own thread. The thread sets m_held from
 * inside the transaction and then blocks on m_release, while the constructor waits for m_held, so
 * the store is already locked when the test continues.
 */
#include "history/support/StoreHeldByAnotherWriter.h"

namespace talvenor::testing {

StoreHeldByAnotherWriter::StoreHeldByAnotherWriter(const QString &applicationFolder)
    : m_other(applicationFolder)
    , m_holder([this] {
        m_other.container().perform(PersistenceContainer::Mode::write, [this](StoreSession &) {
            m_held.set_value();
            m_release.get_future().wait();
            return std::optional<StoreError>();
        });
    })
{
    m_held.get_future().wait();
}

StoreHeldByAnotherWriter::~StoreHeldByAnotherWriter()
{
    release();
}

void StoreHeldByAnotherWriter::release()
{
    // After the first release the thread is joined, so a later call, such as the destructor's,
    // returns here; setting the promise twice would throw.
    if (!m_holder.joinable())
        return;
    m_release.set_value();
    m_holder.join();
}

} // namespace talvenor::testing
