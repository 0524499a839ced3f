#pragma once

#include <QObject>

#include <memory>

namespace talvenor {

// Whether the program may read and write other programs' text fields. On Linux that is the
// desktop's accessibility switch (the AT-SPI bus status): with it off, no application exposes
// its accessible tree.
class AccessibilityTrust : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Any thread: the permission model also reads it on a worker, off the hotkey's path.
    virtual bool isTrusted() const = 0;
    // Asks for trust; on Linux this turns the desktop's accessibility switch on, which is the
    // standard setting a user would change. Returns the state afterwards.
    virtual bool promptForTrust() = 0;

    // Linux: org.a11y.Status on the session bus.
    static std::unique_ptr<AccessibilityTrust> createAtspi(QObject *parent = nullptr);
};

} // namespace talvenor
