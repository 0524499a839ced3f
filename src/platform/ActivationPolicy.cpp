#include "platform/ActivationPolicy.h"

namespace talvenor {

// On X11 the taskbar lists mapped top-level windows, so the main window's visibility already
// gives the regular/accessory behaviour; the policy is kept for the program to observe.
ActivationPolicy::ActivationPolicy(QObject *parent)
    : QObject(parent)
{
}

void ActivationPolicy::setPolicy(Policy policy)
{
    apply(policy);
    if (m_policy == policy)
        return;
    m_policy = policy;
    Q_EMIT policyChanged(policy);
}

} // namespace talvenor
