#include "Render/EglContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <thread>

#include "Platform/Bundle/MainBundle.h"
#include "Platform/Process/ChildProcess.h"

namespace trovix {

std::unique_ptr<EglContext> EglContext::make(std::string& error) {
    const auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error = "EGL has no platform displays";
        return nullptr;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        error = "no surfaceless EGL display";
        return nullptr;
    }
    std::unique_ptr<EglContext> context(new EglContext());
    context->display_ = display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        error = "EGL cannot bind OpenGL ES";
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configs) || configs < 1) {
        error = "no EGL configuration for OpenGL ES 3";
        return nullptr;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    EGLContext handle = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (handle == EGL_NO_CONTEXT) {
        error = "no OpenGL ES 3 context";
        return nullptr;
    }
    context->context_ = handle;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, handle)) {
        error = "the OpenGL ES context cannot be made current without a surface";
        return nullptr;
    }
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    context->renderer_ = renderer ? renderer : "";
    return context;
}

EglContext::~EglContext() {
    if (context_) {
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    // The display stays initialised: EGL displays are shared per process, and terminating it
    // would pull it from under other contexts.
}

bool EglContext::isSoftwareRenderer(const std::string& renderer) {
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (renderer.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> EglContext::probeRenderer() {
    // In a program of its own: the GL driver it loads (Mesa and LLVM, 50 MiB for llvmpipe)
    // goes with it, and stays out of a recorder that ends up composing in software.
    const auto probe = MainBundle::executableDirectory() / kProbeProgram;
    if (std::filesystem::exists(probe)) {
        const auto answer = ChildProcess::run(probe, {}, kProbeTimeout);
        if (!answer || answer->exitCode != 0) {
            return std::nullopt;  // no context, or a driver that hangs: no GPU to rely on
        }
        std::string renderer = answer->output;
        while (!renderer.empty() && (renderer.back() == '\n' || renderer.back() == '\r')) {
            renderer.pop_back();
        }
        return renderer.empty() ? std::nullopt : std::optional<std::string>(renderer);
    }
    return probeRendererHere();
}

std::optional<std::string> EglContext::probeRendererHere() {
    // On a thread of its own, so that the caller's thread keeps no context.
    std::optional<std::string> renderer;
    std::thread([&renderer] {
        std::string error;
        if (auto context = make(error)) {
            renderer = context->renderer();
        }
    }).join();
    return renderer;
}

}  // namespace trovix
