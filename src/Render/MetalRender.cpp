/*
 * Composes frames with OpenGL ES: it draws the camera picture into an RGBA texture, blends the
 * text outline and then its fill over it, and returns the result as an I420 image. The conversion
 * to I420 runs as one more draw pass when the frame size allows, and through libyuv otherwise.
 * initialize makes the context, programs and fixed buffers once, while compose recreates the
 * size-dependent targets only when the frame size changes. Context and GL objects are set up and
 * dropped on the worker, and compose relies on bindings that initialize and its own earlier steps
 * leave behind.
 */
#include "Render/MetalRender.h"

#include <GLES3/gl3.h>
#include <libyuv/convert.h>

#include "Platform/Fatal/Fatal.h"
#include "Render/EglContext.h"
#include "Render/ShaderLibrary.h"

namespace trovix {
namespace {

// Video-range BT.601: RGB = M × (YCbCr + offset); three columns of four floats, then the
// offset.
constexpr float kColorConversion[16] = {1.164f,          1.164f, 1.164f, 0,       0.0f, -0.392f,
                                        2.017f,          0,      1.596f, -0.813f, 0.0f, 0,
                                        -16.0f / 255.0f, -0.5f,  -0.5f,  0};

// The camera quad: (x, y, u, v) × 4, a triangle strip; v runs downwards.
constexpr float kCameraQuad[16] = {-1, -1, 0, 1, 1, -1, 1, 1, -1, 1, 0, 0, 1, 1, 1, 0};

// These numbers join the two halves of a uniform block: initialize ties each program's block to
// one, and compose attaches the buffer to the same one before drawing.
constexpr GLuint kColorConversionBinding = 0;
constexpr GLuint kGlyphUniformsBinding = 1;

// An unknown name or a compile error ends in fatal, the latter with up to 2047 characters of the
// driver's log.
GLuint compileShader(GLenum kind, const std::string& name) {
    const auto& sources = shaderSources();
    const auto found = sources.find(name);
    if (found == sources.end()) {
        fatal("No shader named " + name);
    }
    const GLuint shader = glCreateShader(kind);
    const char* text = found->second.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fatal("Shader " + name + " does not compile: " + log);
    }
    return shader;
}

GLuint linkProgram(const std::string& vertex, const std::string& fragment) {
    const GLuint program = glCreateProgram();
    const GLuint vertexShader = compileShader(GL_VERTEX_SHADER, vertex);
    const GLuint fragmentShader = compileShader(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    // Deleting an attached shader only marks it; GL frees it once the program no longer uses it.
    glDeleteShader(vertexShader);
    glDeleteShader(fragmentShader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        fatal("Pipeline " + vertex + " + " + fragment + " does not link: " + log);
    }
    return program;
}

void bindSampler(GLuint program, const char* name, GLint unit) {
    // glUniform1i writes to the program in use, so the program has to be made current first. It
    // stays current afterwards.
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, name), unit);
}

GLuint makeTexture(GLint minFilter, GLint magFilter) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    // ES 3.0 has no border colour; the atlas's edges are far from every glyph anyway.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

// A texture that keeps its storage while the size and format stay the same.
struct PlaneUpload {
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    GLenum format = 0;

    // Loads one plane into whichever texture unit is active and leaves the texture bound there,
    // which compose relies on for its samplers.
    void upload(const PlaneTexture& plane) {
        GLenum internal = GL_R8;
        GLenum format = GL_RED;
        int bytesPerPixel = 1;
        if (plane.format == PlaneTexture::Format::rg8) {
            internal = GL_RG8;
            format = GL_RG;
            bytesPerPixel = 2;
        } else if (plane.format == PlaneTexture::Format::bgra8) {
            internal = GL_RGBA8;
            format = GL_RGBA;
            bytesPerPixel = 4;
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // GL counts the row length in pixels, so the byte stride is divided: an rg8 plane 960 wide
        // with 1984 bytes per row gives 992, and the 32 spare pixels are skipped.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, plane.bytesPerRow / bytesPerPixel);
        // The stored format starts at 0, which no plane format maps to, so the first upload always
        // allocates storage.
        if (plane.width != width || plane.height != height || format != this->format) {
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), plane.width, plane.height,
                         0, format, GL_UNSIGNED_BYTE, plane.data);
            width = plane.width;
            height = plane.height;
            this->format = format;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, plane.width, plane.height, format,
                            GL_UNSIGNED_BYTE, plane.data);
        }
        // The row length is context state; left set, it would skew the next upload that expects
        // tightly packed rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
};

}  // namespace

struct MetalRender::Gpu {
    std::unique_ptr<EglContext> context;
    GLuint cameraProgram = 0;
    GLuint textProgram = 0;
    GLuint cameraQuadBuffer = 0;
    GLuint cameraVertexArray = 0;
    GLuint colorConversionBuffer = 0;
    GLuint textUniformBuffer = 0;
    GLuint strokeUniformBuffer = 0;
    GLuint textTexture = 0;
    GLuint textVertexArray = 0;
    GLuint textVertexBuffer = 0;
    GLuint textIndexBuffer = 0;
    // Only compared, never dereferenced, so it may outlive the mesh it points to.
    const MBETextMesh* uploadedMesh = nullptr;
    int uploadedMeshNumber = 0;
    PlaneUpload planes[2];
    GLuint composedTexture = 0;
    GLuint framebuffer = 0;
    int composedWidth = 0;
    int composedHeight = 0;
    // The frame in the encoder's layout (see planes_fragment.glsl), for sizes whose planes
    // fit whole texels: a width divisible by 8 and a height by 4 (every recording size).
    GLuint planesProgram = 0;
    GLint planesFrameSize = -1;
    GLuint planesTexture = 0;
    GLuint planesFramebuffer = 0;
    bool planesOnGpu = false;
};

MetalRender::MetalRender(Dependencies dependencies)
    : Compositor(std::move(dependencies), "com.quillmoor.Render.GPU") {
    // A GL context is current on one thread at a time, so it is created on the worker rather than
    // on the caller's thread.
    worker_->sync([this] { initialize(); });
}

MetalRender::~MetalRender() {
    // The GPU state has to go first, while the worker it was created on still exists.
    worker_->sync([this] { gpu_.reset(); });
    worker_.reset();
}

const std::string& MetalRender::renderer() const {
    return gpu_->context->renderer();
}

// Makes everything that doesn't depend on the frame size; a failure ends in fatal, as there is no
// other way to compose here. The pixel format is read once to pick the camera program, so it is
// fixed for the object's lifetime.
void MetalRender::initialize() {
    gpu_ = std::make_unique<Gpu>();
    std::string error;
    gpu_->context = EglContext::make(error);
    if (!gpu_->context) {
        fatal("No GPU for the compositor: " + error);
    }
    Gpu& gpu = *gpu_;

    const bool yCbCr = dependencies_.pixelFormat == PixelFormat::yCbCr;
    gpu.cameraProgram = linkProgram("camera_texture_vertex", yCbCr ? "camera_texture_fragment_yCbCr"
                                                                   : "camera_texture_fragment_rgb");
    if (yCbCr) {
        // The unit numbers are the plane indices used in compose: plane 0 is luma and plane 1 is
        // chroma.
        bindSampler(gpu.cameraProgram, "lumaTexture", 0);
        bindSampler(gpu.cameraProgram, "chromaTexture", 1);
        glUniformBlockBinding(gpu.cameraProgram,
                              glGetUniformBlockIndex(gpu.cameraProgram, "ColorConversion"),
                              kColorConversionBinding);
    } else {
        bindSampler(gpu.cameraProgram, "cameraTexture", 0);
    }
    gpu.planesProgram = linkProgram("camera_texture_vertex", "planes_fragment");
    bindSampler(gpu.planesProgram, "composedTexture", 0);
    gpu.planesFrameSize = glGetUniformLocation(gpu.planesProgram, "frameSize");
    gpu.textProgram = linkProgram("text_shade_vertex", "text_shade_fragment");
    bindSampler(gpu.textProgram, "atlasTexture", 0);
    glUniformBlockBinding(gpu.textProgram, glGetUniformBlockIndex(gpu.textProgram, "GlyphUniforms"),
                          kGlyphUniformsBinding);

    glGenBuffers(1, &gpu.colorConversionBuffer);
    glBindBuffer(GL_UNIFORM_BUFFER, gpu.colorConversionBuffer);
    glBufferData(GL_UNIFORM_BUFFER, sizeof kColorConversion, kColorConversion, GL_STATIC_DRAW);
    for (GLuint* buffer : {&gpu.textUniformBuffer, &gpu.strokeUniformBuffer}) {
        glGenBuffers(1, buffer);
        glBindBuffer(GL_UNIFORM_BUFFER, *buffer);
        // Reserves the space only; compose fills in the values for each frame that has text.
        glBufferData(GL_UNIFORM_BUFFER, sizeof(GlyphUniforms), nullptr, GL_DYNAMIC_DRAW);
    }

    glGenVertexArrays(1, &gpu.cameraVertexArray);
    glBindVertexArray(gpu.cameraVertexArray);
    glGenBuffers(1, &gpu.cameraQuadBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, gpu.cameraQuadBuffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kCameraQuad, kCameraQuad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // One attribute carries position and texture coordinate together, 16 bytes per corner. The
    // pass that produces the encoder's layout draws the same quad.
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 16, nullptr);

    // The glyph vertex layout: position (4 floats) at 0, texture coordinate (2) at 16.
    glGenVertexArrays(1, &gpu.textVertexArray);
    glBindVertexArray(gpu.textVertexArray);
    glGenBuffers(1, &gpu.textVertexBuffer);
    glGenBuffers(1, &gpu.textIndexBuffer);
    // The array-buffer binding isn't part of the vertex array. compose uploads new meshes through
    // it without binding again, so this must remain the last buffer bound to GL_ARRAY_BUFFER.
    glBindBuffer(GL_ARRAY_BUFFER, gpu.textVertexBuffer);
    // The element-buffer binding, in contrast, is recorded in the vertex array that is bound now,
    // so compose gets it back by binding that array.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.textIndexBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<const void*>(16));
    glBindVertexArray(0);

    const MBEFontAtlas& atlas = meshes_.atlas();
    const auto side = static_cast<GLsizei>(atlas.textureSize());
    gpu.textTexture = makeTexture(GL_NEAREST, GL_LINEAR);
    // The atlas has one byte per texel, so rows need not start on the default four-byte boundary.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, side, side, 0, GL_RED, GL_UNSIGNED_BYTE,
                 atlas.textureData().data());
    for (PlaneUpload& plane : gpu.planes) {
        plane.texture = makeTexture(GL_NEAREST, GL_NEAREST);
    }
    glGenFramebuffers(1, &gpu.framebuffer);
    glGenFramebuffers(1, &gpu.planesFramebuffer);
    // GL keeps an error until it is asked for, so this one check covers all the calls above.
    if (glGetError() != GL_NO_ERROR) {
        fatal("The GPU compositor's resources could not be made");
    }
}

// Draws one job from start to finish and returns only once the pixels are in CPU memory. The
// composed size starts at 0, so the first frame goes through the same setup as a change of size.
std::shared_ptr<I420Image> MetalRender::compose(const CompositionJob& job) {
    Gpu& gpu = *gpu_;
    if (job.width != gpu.composedWidth || job.height != gpu.composedHeight) {
        if (gpu.composedTexture) {
            glDeleteTextures(1, &gpu.composedTexture);
        }
        // Linear: the pass into the encoder's layout averages each chroma block by one read.
        gpu.composedTexture = makeTexture(GL_LINEAR, GL_LINEAR);
        // Storage made this way can't be resized, which is why a new size needs a new texture.
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, job.width, job.height);
        glBindFramebuffer(GL_FRAMEBUFFER, gpu.framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               gpu.composedTexture, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            fatal("The composed frame cannot be drawn into");
        }
        gpu.composedWidth = job.width;
        gpu.composedHeight = job.height;

        if (gpu.planesTexture) {
            glDeleteTextures(1, &gpu.planesTexture);
            // Cleared so that a size that can't use the planes pass doesn't leave a deleted name
            // behind for the next change.
            gpu.planesTexture = 0;
        }
        // One texel carries four bytes, so a chroma row of width / 2 bytes must be divisible by 4,
        // and each chroma plane, height / 4 full-width rows, must end on a whole row. 1920 × 1080
        // qualifies; 1280 × 718 doesn't and takes the libyuv path.
        gpu.planesOnGpu = job.width % 8 == 0 && job.height % 4 == 0;
        if (gpu.planesOnGpu) {
            gpu.planesTexture = makeTexture(GL_NEAREST, GL_NEAREST);
            // Exactly the size of an I420 frame: for 1920 × 1080 it is 480 × 1620 texels of 4
            // bytes, or 3110400 bytes, which equals 1920 × 1080 × 1.5.
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, job.width / 4, job.height * 3 / 2);
            glBindFramebuffer(GL_FRAMEBUFFER, gpu.planesFramebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   gpu.planesTexture, 0);
            // Unlike the composed target, an incomplete one here isn't fatal, as the libyuv path
            // can still deliver the frame.
            gpu.planesOnGpu = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, gpu.framebuffer);
    glViewport(0, 0, job.width, job.height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);

    // The camera layer.
    glDisable(GL_BLEND);
    glUseProgram(gpu.cameraProgram);
    const std::size_t planeCount = dependencies_.pixelFormat == PixelFormat::yCbCr
                                       ? std::min<std::size_t>(2, job.planes.size())
                                       : 1;
    for (std::size_t i = 0; i < planeCount; ++i) {
        // Selected before the upload because binding a texture affects the active unit only. After
        // the loop the last plane's unit is still active.
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        gpu.planes[i].upload(job.planes[i]);
    }
    if (dependencies_.pixelFormat == PixelFormat::yCbCr) {
        glBindBufferBase(GL_UNIFORM_BUFFER, kColorConversionBinding, gpu.colorConversionBuffer);
    }
    glBindVertexArray(gpu.cameraVertexArray);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    // The overlay: outline, then fill.
    if (const MBETextMesh* mesh = meshes_.meshFor(job.text, job.width, job.height)) {
        glBindVertexArray(gpu.textVertexArray);
        // A new mesh can be allocated at the address of a freed one, so the pointer alone can't
        // show a change; the count of built meshes settles it. An unchanged text costs no upload.
        if (mesh != gpu.uploadedMesh || meshes_.meshesBuilt() != gpu.uploadedMeshNumber) {
            glBufferData(GL_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(mesh->vertexBuffer().size() * sizeof(MeshVertex)),
                         mesh->vertexBuffer().data(), GL_STATIC_DRAW);
            glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                         static_cast<GLsizeiptr>(mesh->indexBuffer().size() * 2),
                         mesh->indexBuffer().data(), GL_STATIC_DRAW);
            gpu.uploadedMesh = mesh;
            gpu.uploadedMeshNumber = meshes_.meshesBuilt();
        }
        // Blending stays on after the text. The camera layer and the planes pass each turn it off
        // for themselves, since they must replace pixels rather than mix them.
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(gpu.textProgram);
        // With two camera planes unit 1 is still active here, and the atlas would otherwise be
        // bound where the text shader doesn't look.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gpu.textTexture);
        // The outline goes first so that the fill covers its inner part. Each pass writes its own
        // uniform buffer, so the fill's values don't overwrite those the outline draw was given.
        for (bool outline : {true, false}) {
            const GlyphUniforms uniforms = OverlayGeometry::uniforms(
                job.width, job.height, job.drawableWidth, dependencies_.textPosition, outline);
            const GLuint buffer = outline ? gpu.strokeUniformBuffer : gpu.textUniformBuffer;
            glBindBuffer(GL_UNIFORM_BUFFER, buffer);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof uniforms, &uniforms);
            glBindBufferBase(GL_UNIFORM_BUFFER, kGlyphUniformsBinding, buffer);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh->indexBuffer().size()),
                           GL_UNSIGNED_SHORT, nullptr);
        }
        glBindVertexArray(0);
    }

    auto frame = frameBuffer(job.width, job.height);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (gpu.planesOnGpu) {
        // The planes are drawn as the target's texels and read straight into the frame.
        glBindFramebuffer(GL_FRAMEBUFFER, gpu.planesFramebuffer);
        glViewport(0, 0, job.width / 4, job.height * 3 / 2);
        glDisable(GL_BLEND);
        glUseProgram(gpu.planesProgram);
        // Sets the frame size on the program in use, so it has to follow glUseProgram.
        glUniform2i(gpu.planesFrameSize, job.width, job.height);
        // Needed here as well, because a frame without text skips the switch back to unit 0.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, gpu.composedTexture);
        glBindVertexArray(gpu.cameraVertexArray);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        // One read fills all three planes starting at y(), so U and V must follow Y without gaps
        // in the same block of memory. With no pixel buffer bound, the call waits until the GPU
        // has finished drawing.
        glReadPixels(0, 0, job.width / 4, job.height * 3 / 2, GL_RGBA, GL_UNSIGNED_BYTE,
                     frame->y());
    } else {
        // The RGBA buffer is kept between frames and replaced only when the size changes.
        if (!readBack_ || readBack_->width() != job.width || readBack_->height() != job.height) {
            readBack_.emplace(job.width, job.height);
        }
        glReadPixels(0, 0, job.width, job.height, GL_RGBA, GL_UNSIGNED_BYTE, readBack_->data());
        // libyuv names formats by 32-bit word, so its ARGB is B, G, R, A in memory, and the first
        // channel read back is taken as blue.
        libyuv::ARGBToI420(readBack_->data(), job.width * 4, frame->y(), job.width, frame->u(),
                           frame->chromaWidth(), frame->v(), frame->chromaWidth(), job.width,
                           job.height);
    }
    // One check for the whole frame, again relying on GL to hold an error until it is read.
    if (glGetError() != GL_NO_ERROR) {
        fatal("The GPU compositor failed to draw a frame");
    }
    return frame;
}

}  // namespace trovix
