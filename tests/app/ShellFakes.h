#pragma once

#include "platform/AccessibilityTrust.h"
#include "platform/LoginItem.h"
#include "platform/MachineIdentity.h"
#include "platform/MicrophoneAccess.h"
#include "platform/SystemSettingsLinks.h"

#include <QList>

#include <functional>
#include <optional>

namespace talvenor::testing {

class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    Status currentStatus = Status::NotDetermined;
    int requestCount = 0;
    std::function<void(bool)> pendingCompletion;

    Status status() override { return currentStatus; }
    void requestAccess(std::function<void(bool)> completion) override
    {
        ++requestCount;
        // A second request before the answer replaces the first completion, which is then never
        // called.
        pendingCompletion = std::move(completion);
    }
    // The system's answer arrives.
    void answer(bool granted)
    {
        currentStatus = granted ? Status::Authorized : Status::Denied;
        // The completion is taken out before it is called, so one that requests access again can
        // store its successor without losing it. A request must be pending, since calling an empty
        // std::function throws.
        auto completion = std::exchange(pendingCompletion, {});
        completion(granted);
    }
};

class FakeAccessibilityTrust final : public AccessibilityTrust {
public:
    bool trusted = false;
    bool grantOnPrompt = false;
    int promptCount = 0;

    bool isTrusted() const override { return trusted; }
    bool promptForTrust() override
    {
        ++promptCount;
        // Trust once given stays: a prompt can turn false into true, never the reverse.
        trusted = trusted || grantOnPrompt;
        return trusted;
    }
};

class FakeSystemSettingsLinks final : public SystemSettingsLinks {
public:
    QList<Pane> opened;
    bool isAvailable = true;

    bool canOpen(Pane) const override { return isAvailable; }
    bool open(Pane pane) override
    {
        if (!isAvailable)
            return false;
        opened.append(pane);
        return true;
    }
};

class FakeLoginItem final : public LoginItem {
public:
    Status currentStatus = Status::NotRegistered;
    std::optional<QString> failure;

    Status status() const override { return currentStatus; }
    Result registerItem() override { return change(Status::Enabled); }
    Result unregisterItem() override { return change(Status::NotRegistered); }

private:
    Result change(Status next)
    {
        // A set failure refuses both registering and unregistering and leaves currentStatus as it
        // was, until the test resets it.
        if (failure)
            return Result{false, *failure};
        currentStatus = next;
        return {};
    }
};

class FakeMachineIdentity final : public MachineIdentity {
public:
    std::optional<QString> serial;
    std::optional<QString> platformSerialNumber() const override { return serial; }
};

} // namespace talvenor::testing
