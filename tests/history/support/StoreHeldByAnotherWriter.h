#pragma once

#include "history/PersistenceController.h"

#include <future>
#include <thread>

namespace talvenor::testing {

// Another writer holds the store of `applicationFolder` from its construction until release():
// a write on any other connection waits meanwhile.
class StoreHeldByAnotherWriter {
public:
    explicit StoreHeldByAnotherWriter(const QString &applicationFolder);
    ~StoreHeldByAnotherWriter();
    StoreHeldByAnotherWriter(const StoreHeldByAnotherWriter &) = delete;
    StoreHeldByAnotherWriter &operator=(const StoreHeldByAnotherWriter &) = delete;

    void release();

private:
    PersistenceController m_other;
    std::promise<void> m_held;
    std::promise<void> m_release;
    std::thread m_holder; // last: started once the rest is there
};

} // namespace talvenor::testing
