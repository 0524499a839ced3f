#include "platform/linux/XTestKeyboardSynthesizer.h"

#include "platform/PlatformLogging.h"
#include "platform/SyntheticKeyEventRecord.h"
#include "platform/linux/X11KeyCodes.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace talvenor {

namespace {
struct ConnectionDeleter {
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
} // namespace

struct XTestKeyboardSynthesizer::Private {
    SyntheticKeyEventRecord *record = nullptr;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection;
};

XTestKeyboardSynthesizer::XTestKeyboardSynthesizer(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

XTestKeyboardSynthesizer::~XTestKeyboardSynthesizer() = default;

std::unique_ptr<XTestKeyboardSynthesizer> XTestKeyboardSynthesizer::create(SyntheticKeyEventRecord &record)
{
    auto d = std::make_unique<Private>();
    d->record = &record;
    d->connection.reset(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(d->connection.get())) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: no X display";
        return nullptr;
    }
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(d->connection.get(), &xcb_test_id);
    if (!extension || !extension->present) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: the X server has no XTEST extension";
        return nullptr;
    }
    return std::unique_ptr<XTestKeyboardSynthesizer>(new XTestKeyboardSynthesizer(std::move(d)));
}

bool XTestKeyboardSynthesizer::postKey(std::uint16_t keyCode, bool isPress, std::uint32_t userData)
{
    const auto x11KeyCode = x11keycodes::toX11KeyCode(keyCode);
    if (!x11KeyCode)
        return false;
    d->record->recordPosted(*x11KeyCode, isPress, userData);
    const xcb_void_cookie_t cookie = xcb_test_fake_input_checked(
        d->connection.get(), isPress ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(*x11KeyCode),
        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_generic_error_t *error = xcb_request_check(d->connection.get(), cookie);
    if (error) {
        qCWarning(lcPlatform) << "Keyboard synthesiser: XTest error" << error->error_code;
        std::free(error);
        return false;
    }
    return !xcb_connection_has_error(d->connection.get());
}

} // namespace talvenor
