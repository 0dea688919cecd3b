/*
 * Sends the suspend request over the X connection that Qt already holds, once a chain of checks
 * has found the connection, the extension and a recent enough version; a failed check answers
 * false.
 */
#include "Platform/Display/XScreenSaverSuspend.h"

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>

namespace trovix {

bool suspendXScreenSaver(bool suspend) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 =
        application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        return false;
    }
    // xcb owns this cached reply, so it must not be freed, unlike the version reply and the error
    // below.
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (!extension || !extension->present) {
        return false;
    }
    // Suspending came with version 1.1 of the extension.
    xcb_screensaver_query_version_reply_t* version = xcb_screensaver_query_version_reply(
        connection, xcb_screensaver_query_version(connection, 1, 1), nullptr);
    // A null reply counts as too old; 1.1 and 2.0 pass, 1.0 does not.
    const bool suspendable =
        version && (version->server_major_version > 1 ||
                    (version->server_major_version == 1 && version->server_minor_version >= 1));
    std::free(version);
    if (!suspendable) {
        return false;
    }
    // The checked form waits for the server's verdict; a null error means success.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_screensaver_suspend_checked(connection, suspend ? 1 : 0));
    const bool done = error == nullptr;
    std::free(error);
    return done;
}

}  // namespace trovix
