// trovix-gl-probe: prints the OpenGL ES renderer an EGL context gets on this machine and ends
// (status 1, the reason on stderr, when there is none). The recorders ask it, so that the GL
// driver is loaded in this short-lived process and not in theirs.
#include <cstdio>
#include <string>

#include "Render/EglContext.h"

int main() {
    std::string error;
    const auto context = trovix::EglContext::make(error);
    if (!context) {
        std::fprintf(stderr, "trovix-gl-probe: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", context->renderer().c_str());
    return 0;
}
