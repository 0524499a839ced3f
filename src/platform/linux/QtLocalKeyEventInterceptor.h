#pragma once

#include "platform/LocalKeyEventInterceptor.h"
#include "platform/linux/QtKeyEventTranslator.h"

namespace talvenor {

// The interceptor over Qt's own event delivery: an application event filter that sees each key
// at its window before the focused widget does, and drops the key there when a handler
// swallows it. Installed for the interceptor's whole life so the modifier state stays right
// between captures.
class QtLocalKeyEventInterceptor final : public LocalKeyEventInterceptor {
    Q_OBJECT
public:
    explicit QtLocalKeyEventInterceptor(QObject *parent = nullptr);
    ~QtLocalKeyEventInterceptor() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QtKeyEventTranslator m_translator;
};

} // namespace talvenor
