// An IP camera on loopback for the tests: serves the moving test picture, H.264 over RTSP, at
// rtsp://127.0.0.1:PORT/camera until it is signalled. With USER:PASSWORD it asks for them
// (basic authentication). Prints "serving PORT" once it listens (PORT 0: a free one).
//   rtsp-test-server PORT [USER:PASSWORD]
#include <glib-unix.h>
#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// File scope because quit is a C callback registered with null user data. It is set before either
// signal source is added, so quit finds a valid loop.
GMainLoop* loop = nullptr;

// GLib dispatches this from the running main loop, not in signal context, so calling into GLib
// here is allowed. Returning G_SOURCE_REMOVE drops the source after its first signal.
gboolean quit(gpointer) {
    g_main_loop_quit(loop);
    return G_SOURCE_REMOVE;
}

// Ties one login to one role: the token carries "viewer" and the factory grants that same role its
// permissions, so the two strings must stay equal.
void requireCredentials(GstRTSPServer* server, GstRTSPMediaFactory* factory,
                        const std::string& credentials) {
    // Splits at the first colon, so a password may hold colons itself: "cam:a:b" gives user "cam"
    // and password "a:b".
    const auto colon = credentials.find(':');
    GstRTSPAuth* auth = gst_rtsp_auth_new();
    GstRTSPToken* token =
        gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "viewer", nullptr);
    gchar* basic = gst_rtsp_auth_make_basic(credentials.substr(0, colon).c_str(),
                                            credentials.substr(colon + 1).c_str());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
    gst_rtsp_token_unref(token);
    gst_rtsp_server_set_auth(server, auth);
    g_object_unref(auth);
    // A client needs both permissions: access to see the stream and construct to have its pipeline
    // built.
    gst_rtsp_media_factory_add_role(factory, "viewer", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                    G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                    G_TYPE_BOOLEAN, TRUE, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [USER:PASSWORD]\n", argv[0]);
        return 2;
    }
    gst_init(&argc, &argv);
    loop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    g_object_set(server, "address", "127.0.0.1", "service", argv[1], nullptr);
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    // The factory finds the payloader by the name pay0. At 15 frames a second, key-int-max=15
    // gives a key frame at least once a second, and config-interval=1 repeats the parameter sets
    // as often, so a client joining late can soon decode.
    gst_rtsp_media_factory_set_launch(
        factory,
        "( videotestsrc is-live=true pattern=smpte horizontal-speed=4 "
        "! video/x-raw,width=640,height=360,framerate=15/1 "
        "! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 "
        "! rtph264pay name=pay0 pt=96 config-interval=1 )");
    gst_rtsp_media_factory_set_shared(factory, TRUE);
    if (argc > 2) {
        requireCredentials(server, factory, argv[2]);
    }
    // The getter returns a reference that is released below, while add_factory takes over the
    // factory, which is why the factory is not unreferenced here.
    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    gst_rtsp_mount_points_add_factory(mounts, "/camera", factory);
    g_object_unref(mounts);
    // The null context is the default one, the same that the loop runs on. A source id of 0 means
    // the attach failed.
    if (gst_rtsp_server_attach(server, nullptr) == 0) {
        std::fprintf(stderr, "cannot listen on port %s\n", argv[1]);
        return 1;
    }
    std::printf("serving %d\n", gst_rtsp_server_get_bound_port(server));
    // Standard output to a pipe is block buffered, so without the flush a waiting parent would not
    // see the port.
    std::fflush(stdout);
    g_unix_signal_add(SIGTERM, &quit, nullptr);
    g_unix_signal_add(SIGINT, &quit, nullptr);
    g_main_loop_run(loop);
    g_object_unref(server);
    return 0;
}
