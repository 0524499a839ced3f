#pragma once

#include <QObject>

namespace talvenor {

// Whether the program presents itself as a regular application (a taskbar entry) or as an
// accessory living in the status area only.
class ActivationPolicy : public QObject {
    Q_OBJECT
    Q_PROPERTY(Policy policy READ policy NOTIFY policyChanged)
public:
    enum class Policy { Regular = 0, Accessory = 1 };
    Q_ENUM(Policy)

    explicit ActivationPolicy(QObject *parent = nullptr);

    Policy policy() const { return m_policy; }
    void setPolicy(Policy policy);

Q_SIGNALS:
    void policyChanged(talvenor::ActivationPolicy::Policy policy);

protected:
    // Backends make the desktop follow; the base class only keeps the state.
    virtual void apply(Policy) {}

private:
    Policy m_policy = Policy::Accessory;
};

} // namespace talvenor
