#include <gtest/gtest.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>

#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

#include "FixedWallClock.h"
#include "Platform/Locale/LocaleFormatters.h"
#include "Render/EglContext.h"
#include "Render/MetalRender.h"
#include "Render/RenderFactory.h"
#include "Render/SoftwareRender.h"
#include "Services/UnitsProvider/SpeedUnitRepresenter.h"
#include "SettingsFixture.h"
#include "TestPictures.h"

namespace trovix {
namespace {

using testing::Nv12Picture;

// 2024-01-15 15:45:12 UTC
constexpr double kMoment = 1705333512 - kReferenceDateUnixSeconds;
const DisplayConfiguration kNothing{false, false, false, false, true};
const DisplayConfiguration kEverything{};
const DisplayConfiguration kTimeOnly{false, false, false, true, true};
const Location kSanFrancisco{{37.7749, -122.4194}, 13.9, CompassDirection::NE, 45.0};

// A drawable that keeps what it was shown, and can hold the completion thread until released.
class RecordingDrawable final : public ICanvasDrawable {
public:
    explicit RecordingDrawable(bool holds = false) : held_(holds) {}
    void present(const BgraImage& frame) override {
        std::unique_lock lock(mutex_);
        presented_.push_back({frame.width(), frame.height()});
        entered_.notify_all();
        released_.wait(lock, [this] { return !held_; });
    }
    void waitUntilPresenting() {
        std::unique_lock lock(mutex_);
        entered_.wait(lock, [this] { return !presented_.empty(); });
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        released_.notify_all();
    }
    std::vector<FrameSize> presented() {
        std::lock_guard lock(mutex_);
        return presented_;
    }

private:
    std::mutex mutex_;
    std::condition_variable entered_;
    std::condition_variable released_;
    bool held_;
    std::vector<FrameSize> presented_;
};

class CompositorTest : public testing::SettingsFixture,
                       public ::testing::WithParamInterface<RendererKind> {
protected:
    Compositor::Dependencies dependencies() {
        storage_->setMeasureSystem(MeasureSystem::metric);
        static const auto atlas = loadShippedFontAtlas();
        Compositor::Dependencies result;
        result.overlayText = std::make_shared<OverlayText>(
            makeDateFormatter("en_US", "UTC"), makeNumberFormatter("en_US"),
            std::make_shared<SpeedUnitRepresenter>(
                storage_, std::make_shared<const StringTable>(
                              StringTable::parse("\"Unit__Speed_Metric\" = \"km/h\";"))));
        result.clock = std::make_shared<testing::FixedWallClock>(kMoment);
        result.fontAtlas = atlas;
        result.pixelFormat = PixelFormat::yCbCr;
        return result;
    }
    std::unique_ptr<Compositor> make(RendererKind kind) {
        std::string description;
        return makeRender(dependencies(), kind, description);
    }

    // Composes one frame and waits for it: the frame as the encoder receives it.
    static std::shared_ptr<const ITexture> composeFrame(IRender& render, const Nv12Picture& picture,
                                                        const DisplayConfiguration& display,
                                                        Size drawable) {
        return composeFrame(render, picture.planes(), display, drawable);
    }
    static std::shared_ptr<const ITexture> composeFrame(IRender& render,
                                                        const std::vector<PlaneTexture>& planes,
                                                        const DisplayConfiguration& display,
                                                        Size drawable) {
        std::promise<std::shared_ptr<const ITexture>> composed;
        render.render(planes, display, drawable,
                      [&composed](std::shared_ptr<const ITexture> texture) {
                          composed.set_value(std::move(texture));
                      });
        auto future = composed.get_future();
        if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            return nullptr;
        }
        return future.get();
    }

    // The same, as the BGRA picture a viewer sees.
    static std::shared_ptr<const BgraImage> compose(IRender& render, const Nv12Picture& picture,
                                                    const DisplayConfiguration& display,
                                                    Size drawable) {
        const auto frame = composeFrame(render, picture, display, drawable);
        if (!frame) {
            return nullptr;
        }
        return std::make_shared<const BgraImage>(shownAsBgra(*frame));
    }

    static BgraImage shownAsBgra(const ITexture& frame) {
        BgraImage image(frame.width(), frame.height());
        frame.getBytes(image.data(), static_cast<std::size_t>(frame.width()) * 4);
        return image;
    }
};

struct Bgra {
    int b, g, r, a;
};
Bgra pixelAt(const BgraImage& image, int x, int y) {
    const std::uint8_t* p = image.data() + (std::size_t(y) * image.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The box around every pixel that differs from the background colour.
struct InkBox {
    int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
    int white = 0, dark = 0, changed = 0;
};
InkBox inkOf(const BgraImage& image, Bgra background) {
    InkBox box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const Bgra p = pixelAt(image, x, y);
            if (std::abs(p.b - background.b) + std::abs(p.g - background.g) +
                    std::abs(p.r - background.r) <=
                6) {
                continue;
            }
            ++box.changed;
            box.white += p.b == 255 && p.g == 255 && p.r == 255;
            box.dark += p.b < 64 && p.g < 64 && p.r < 64;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
        }
    }
    return box;
}

// RGB from the video-range BT.601 matrix, as the GPU shader computes it.
Bgra expectedColour(int y, int cb, int cr) {
    const double yy = y / 255.0 - 16.0 / 255;
    const double u = cb / 255.0 - 0.5;
    const double v = cr / 255.0 - 0.5;
    auto unorm = [](double value) { return int(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
    return {unorm(1.164 * yy + 2.017 * u), unorm(1.164 * yy - 0.392 * u - 0.813 * v),
            unorm(1.164 * yy + 1.596 * v), 255};
}

// Both frame sizes: the GPU puts a frame whose planes fit whole texels (width divisible by 8,
// height by 4) in I420 itself, and any other on the CPU.
TEST_P(CompositorTest, CameraColoursFollowVideoRangeBt601) {
    auto render = make(GetParam());
    const struct {
        const char* name;
        int y, cb, cr;
    } colours[] = {{"black", 16, 128, 128}, {"white", 235, 128, 128}, {"grey", 126, 128, 128},
                   {"red", 81, 90, 240},    {"green", 145, 54, 34},   {"blue", 41, 240, 110}};
    for (const FrameSize size : {FrameSize{64, 36}, FrameSize{66, 38}}) {
        const int w = size.width;
        const int h = size.height;
        const std::pair<int, int> points[] = {{0, 0}, {w / 2 - 1, h / 2 - 1}, {w - 1, h - 1}};
        for (const auto& c : colours) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(w) + "x" +
                         std::to_string(h));
            const auto picture = testing::uniformPicture(w, h, c.y, c.cb, c.cr);
            // The camera's Cb and Cr interleaved (NV12) and, where the compositor reads them so,
            // in planes of their own (I420).
            const std::vector<std::uint8_t> cb(std::size_t(w / 2) * (h / 2), std::uint8_t(c.cb));
            const std::vector<std::uint8_t> cr(cb.size(), std::uint8_t(c.cr));
            std::vector<std::vector<PlaneTexture>> layouts{picture.planes()};
            if (render->readsPlanarChroma()) {
                layouts.push_back({picture.planes()[0],
                                   PlaneTexture{PlaneTexture::Format::r8, w / 2, h / 2, w / 2,
                                                cb.data(), nullptr},
                                   PlaneTexture{PlaneTexture::Format::r8, w / 2, h / 2, w / 2,
                                                cr.data(), nullptr}});
            }
            for (const auto& layout : layouts) {
                const auto frame = composeFrame(*render, layout, kNothing, {double(w), double(h)});
                ASSERT_TRUE(frame && frame->i420());
                // What is recorded: the camera's own values (the GPU's pass through BGRA costs a
                // level or two of rounding).
                const I420Image& planes = *frame->i420();
                for (auto [x, y] : points) {
                    EXPECT_NEAR(planes.y()[y * planes.width() + x], c.y, 2) << layout.size();
                    EXPECT_NEAR(planes.u()[y / 2 * planes.chromaWidth() + x / 2], c.cb, 2)
                        << layout.size();
                    EXPECT_NEAR(planes.v()[y / 2 * planes.chromaWidth() + x / 2], c.cr, 2)
                        << layout.size();
                }
            }
            // What is shown: video-range BT.601.
            const auto shown = compose(*render, picture, kNothing, {double(w), double(h)});
            ASSERT_TRUE(shown);
            const Bgra expected = expectedColour(c.y, c.cb, c.cr);
            for (auto [x, y] : points) {
                const Bgra got = pixelAt(*shown, x, y);
                EXPECT_NEAR(got.b, expected.b, 4);
                EXPECT_NEAR(got.g, expected.g, 4);
                EXPECT_NEAR(got.r, expected.r, 4);
                EXPECT_EQ(got.a, 255);
            }
        }
    }
    EXPECT_EQ(render->meshesBuilt(), 0) << "nothing to say, no mesh";
}

TEST_P(CompositorTest, NoOverlayItemsOrNoLocationYetMeansNoText) {
    auto render = make(GetParam());
    const auto picture = testing::uniformPicture(320, 180, 126, 128, 128);
    const DisplayConfiguration locationOnly{true, true, true, false, true};
    for (const auto& display : {kNothing, locationOnly}) {
        const auto frame = compose(*render, picture, display, {320, 180});
        ASSERT_TRUE(frame);
        EXPECT_EQ(inkOf(*frame, expectedColour(126, 128, 128)).changed, 0);
    }
    EXPECT_EQ(render->meshesBuilt(), 0);
}

// The text sits at the text position scaled by frame width / drawable width, its glyphs
// scaled by the same factor: white inside, black at the outline. The factor never exceeds 1:
// on a screen narrower than the frame the recorded text stays as on a preview as wide as the
// frame, so the footage never depends on the screen it was recorded from.
TEST_P(CompositorTest, TextSitsAtTheScaledPositionWhiteWithABlackOutline) {
    auto render = make(GetParam());
    const auto picture = testing::uniformPicture(1920, 1080, 126, 128, 128);
    const Bgra grey = expectedColour(126, 128, 128);
    const auto atFrameSize = compose(*render, picture, kTimeOnly, {1920, 1080});
    const auto twiceAsWide = compose(*render, picture, kTimeOnly, {3840, 2160});
    const auto carScreen = compose(*render, picture, kTimeOnly, {800, 450});
    const auto noDrawableYet = compose(*render, picture, kTimeOnly, {0, 0});
    ASSERT_TRUE(atFrameSize && twiceAsWide && carScreen && noDrawableYet);
    const InkBox one = inkOf(*atFrameSize, grey);
    const InkBox half = inkOf(*twiceAsWide, grey);
    ASSERT_GT(one.changed, 0);
    EXPECT_GT(one.white, 500);
    EXPECT_GT(one.dark, 200) << "the outline, about a pixel wide";
    EXPECT_GE(one.left, 20 - 2);
    EXPECT_GE(one.top, 20 - 2);
    EXPECT_LT(one.left, 40);
    EXPECT_LT(one.top, 40);
    EXPECT_LT(one.right - one.left, 1920 * 27 / 100) << "about a quarter of the frame's width";
    // s = 0.5: the origin and the glyphs halve (20 + 1.15·y → 10 + 0.575·y).
    EXPECT_NEAR(half.left - 10, 0.5 * (one.left - 20), 3);
    EXPECT_NEAR(half.top - 10, 0.5 * (one.top - 20), 3);
    EXPECT_NEAR(double(half.right - half.left) / (one.right - one.left), 0.5, 0.03);
    EXPECT_NEAR(double(half.bottom - half.top) / (one.bottom - one.top), 0.5, 0.05);
    EXPECT_EQ(inkOf(*carScreen, grey).changed, one.changed) << "an 800-px screen: s stays 1";
    EXPECT_EQ(inkOf(*noDrawableYet, grey).changed, one.changed) << "no size yet counts as s = 1";
    EXPECT_EQ(render->meshesBuilt(), 1) << "same text and frame: the mesh is reused";
}

// Frame after frame from one compositor (the text's drawing is worked out once and reused
// while it holds): each frame shows its own text over its own camera picture.
TEST_P(CompositorTest, EachFrameShowsItsOwnTextOverItsOwnPicture) {
    auto render = make(GetParam());
    render->updateLocation(kSanFrancisco);
    const auto grey = testing::uniformPicture(640, 360, 126, 128, 128);
    const auto blue = testing::uniformPicture(640, 360, 80, 180, 110);
    struct Step {
        const testing::Nv12Picture& picture;
        DisplayConfiguration display;
        Bgra background;
    };
    const std::vector<Step> steps = {
        {grey, kTimeOnly, expectedColour(126, 128, 128)},
        {grey, kEverything, expectedColour(126, 128, 128)},
        {blue, kEverything, expectedColour(80, 180, 110)},
        {grey, kTimeOnly, expectedColour(126, 128, 128)},
    };
    std::vector<InkBox> inks;
    for (const Step& step : steps) {
        const auto frame = compose(*render, step.picture, step.display, {640, 360});
        ASSERT_TRUE(frame);
        inks.push_back(inkOf(*frame, step.background));
        // Away from the text the frame is the camera's picture.
        const Bgra corner = pixelAt(*frame, 600, 340);
        EXPECT_NEAR(corner.b, step.background.b, 3);
        EXPECT_NEAR(corner.r, step.background.r, 3);
    }
    ASSERT_GT(inks[0].changed, 0);
    EXPECT_GT(inks[1].bottom, inks[0].bottom + 20) << "all four lines, not the time only";
    // The same text over another picture: in the same place, white inside its outline.
    EXPECT_NEAR(inks[2].left, inks[1].left, 1);
    EXPECT_NEAR(inks[2].bottom, inks[1].bottom, 1);
    EXPECT_NEAR(inks[2].right, inks[1].right, 1);
    EXPECT_NEAR(inks[2].white, inks[1].white, inks[1].white / 10);
    EXPECT_EQ(inks[3].changed, inks[0].changed) << "back to the time only";
    EXPECT_EQ(inks[3].bottom, inks[0].bottom);
}

// A camera picture of one colour given in RGB, in video-range BT.601 as a camera sends it.
Nv12Picture pictureOfColour(int width, int height, int r, int g, int b) {
    const int y = (66 * r + 129 * g + 25 * b + 0x1080) >> 8;
    const int cb = (112 * b - 74 * g - 38 * r + 0x8080) >> 8;
    const int cr = (112 * r - 94 * g - 18 * b + 0x8080) >> 8;
    return testing::uniformPicture(width, height, std::uint8_t(y), std::uint8_t(cb),
                                   std::uint8_t(cr));
}

// The overlay reads on the brightest pictures a road gives (a white lorry, a yellow sign, the
// sky): its glyph edges stand out of them by the 4.5:1 of legible text, and it covers no more
// of the frame than its lines' own box.
TEST_P(CompositorTest, TheTextReadsOnWhiteYellowAndSky) {
    auto render = make(GetParam());
    render->updateLocation(kSanFrancisco);
    const int w = 1920;
    const int h = 1080;
    const Size preview{double(w), double(h)};
    const auto onBlack = compose(*render, pictureOfColour(w, h, 0, 0, 0), kEverything, preview);
    ASSERT_TRUE(onBlack);
    const struct {
        const char* name;
        int r, g, b;
    } backgrounds[] = {{"white", 255, 255, 255}, {"yellow", 255, 230, 0}, {"sky", 135, 206, 235}};
    const std::filesystem::path artefacts = TROVIX_TEST_ARTEFACTS;
    std::filesystem::create_directories(artefacts);
    for (const auto& background : backgrounds) {
        SCOPED_TRACE(background.name);
        const auto picture = pictureOfColour(w, h, background.r, background.g, background.b);
        const auto framed = compose(*render, picture, kEverything, preview);
        ASSERT_TRUE(framed);
        const Bgra plain = pixelAt(*framed, w - 1, h - 1);
        const InkBox ink = inkOf(*framed, plain);
        const double boxShare =
            double(ink.right - ink.left + 1) * (ink.bottom - ink.top + 1) / (double(w) * h);
        const double inkShare = double(ink.changed) / (double(w) * h);
        const testing::EdgeContrast contrast = testing::edgeContrast(*onBlack, *framed);
        std::printf(
            "%s on %s: glyph edges %.2f:1 at the tenth percentile, %.2f:1 median, %.2f:1 "
            "lowest (%zu edge pixels); overlay box %.2f %% of the frame, pixels changed %.2f "
            "%%\n",
            GetParam() == RendererKind::gpu ? "gpu" : "software", background.name,
            contrast.tenthPercentile, contrast.median, contrast.lowest, contrast.edgePixels,
            boxShare * 100, inkShare * 100);
        ASSERT_GT(contrast.edgePixels, 1000u) << "all four lines found";
        EXPECT_GE(contrast.tenthPercentile, 4.5);
        EXPECT_LE(boxShare, 0.05);
        EXPECT_TRUE(testing::writePng(
            artefacts / (std::string("overlay-on-") + background.name +
                         (GetParam() == RendererKind::gpu ? "-gpu.png" : "-software.png")),
            *framed));
    }
}

// The writer holds frames until its encoder has read them: a held frame is never drawn over
// by the frames composed after it.
TEST_P(CompositorTest, AFrameStillHeldIsNotReused) {
    auto render = make(GetParam());
    const auto dark = testing::uniformPicture(320, 180, 40, 128, 128);
    const auto light = testing::uniformPicture(320, 180, 200, 128, 128);
    const auto held = composeFrame(*render, dark, kNothing, {320, 180});
    ASSERT_TRUE(held && held->i420());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(composeFrame(*render, light, kNothing, {320, 180}));
    }
    const I420Image& planes = *held->i420();
    EXPECT_EQ(planes.y()[0], 40);
    EXPECT_EQ(planes.y()[320 * 180 - 1], 40);
}

TEST_P(CompositorTest, FrameArrivingWhileOneIsInFlightIsDropped) {
    auto render = make(GetParam());
    const auto picture = testing::uniformPicture(64, 36, 126, 128, 128);
    auto holding = std::make_shared<RecordingDrawable>(true);
    render->setCanvas({holding, {32, 18}, 7});
    std::promise<void> firstDone;
    std::atomic<int> secondCompletions = 0;
    render->render(picture.planes(), kNothing, {64, 36},
                   [&](std::shared_ptr<const ITexture>) { firstDone.set_value(); });
    holding->waitUntilPresenting();  // the first frame is now in flight
    render->render(picture.planes(), kNothing, {64, 36},
                   [&](std::shared_ptr<const ITexture>) { ++secondCompletions; });
    holding->release();
    ASSERT_EQ(firstDone.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto third = compose(*render, picture, kNothing, {64, 36});
    EXPECT_TRUE(third) << "frames are taken again once the first is done";
    EXPECT_EQ(secondCompletions, 0);
    EXPECT_EQ(render->framesDropped(), 1u);
}

TEST_P(CompositorTest, OnlyTheLastCanvasIsPresentedScaledToItsSize) {
    auto render = make(GetParam());
    const auto picture = testing::uniformPicture(64, 36, 126, 128, 128);
    auto first = std::make_shared<RecordingDrawable>();
    auto second = std::make_shared<RecordingDrawable>();
    render->setCanvas({first, {32, 18}, 7});
    render->setCanvas({second, {48, 27}, 7});
    ASSERT_TRUE(compose(*render, picture, kNothing, {48, 27}));
    ASSERT_TRUE(compose(*render, picture, kNothing, {48, 27}));
    EXPECT_TRUE(first->presented().empty());
    EXPECT_EQ(second->presented(), (std::vector<FrameSize>{{48, 27}})) << "once, then taken";

    auto portrait = std::make_shared<RecordingDrawable>();
    render->setCanvas({portrait, {30, 100}, 7});
    ASSERT_TRUE(compose(*render, picture, kNothing, {30, 100}));
    EXPECT_EQ(portrait->presented(), (std::vector<FrameSize>{{30, 17}})) << "proportions kept";
}

// A camera picture in I420 as the capture hands it on: rows `rowPadding` bytes longer than the
// picture when a decoder pads them, and the recorder's to draw over or not.
SampleBufferRef i420CameraPicture(int width, int height, int rowPadding, bool writable,
                                  std::uint8_t luma) {
    const int lumaRow = width + rowPadding;
    const int chromaRow = width / 2 + rowPadding / 2;
    const std::size_t lumaSize = static_cast<std::size_t>(lumaRow) * height;
    const std::size_t chromaSize = static_cast<std::size_t>(chromaRow) * (height / 2);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(lumaSize + 2 * chromaSize, 128);
    std::fill_n(bytes->begin(), lumaSize, luma);
    auto buffer = std::make_shared<SampleBuffer>();
    buffer->kind = SampleBuffer::Kind::video;
    buffer->pixelFormat = PixelFormat::yCbCr;
    buffer->width = width;
    buffer->height = height;
    buffer->presentationTime = 1.0;
    const std::uint8_t* base = bytes->data();
    buffer->planes = {{base, width, height, lumaRow},
                      {base + lumaSize, width / 2, height / 2, chromaRow},
                      {base + lumaSize + chromaSize, width / 2, height / 2, chromaRow}};
    buffer->planesWritable = writable;
    buffer->storage = bytes;
    return buffer;
}

// A camera picture that is the recorder's alone and in the frame's own layout gets the overlay
// where it lies and goes on to the encoder as it is; any other is copied and stays as the
// camera gave it (a decoder may still read it).
TEST_F(CompositorTest, ACameraPictureIsDrawnOverWhereItLiesOnlyWhenItMayBe) {
    auto render = make(RendererKind::software);
    render->updateLocation(kSanFrancisco);
    const CaptureSampleBufferConverter converter(PixelFormat::yCbCr);
    struct Case {
        const char* name;
        int rowPadding;
        bool writable;
        bool drawnInPlace;
    };
    const Case cases[] = {
        {"the recorder's, rows packed", 0, true, true},
        {"shared with its decoder", 0, false, false},
        {"the recorder's, rows padded", 64, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = i420CameraPicture(640, 360, c.rowPadding, c.writable, 126);
        const auto* storage = static_cast<const std::vector<std::uint8_t>*>(picture->storage.get());
        const std::vector<std::uint8_t> asCaptured = *storage;
        auto converted = converter.convert(picture);
        const auto* planes = std::get_if<std::vector<PlaneTexture>>(&converted);
        ASSERT_TRUE(planes);
        auto frame = composeFrame(*render, *planes, kEverything, {640, 360});
        ASSERT_TRUE(frame && frame->i420());
        EXPECT_EQ(frame->i420()->y() == picture->planes[0].data, c.drawnInPlace);
        EXPECT_EQ(*storage != asCaptured, c.drawnInPlace) << "the camera's picture drawn over";
        const InkBox ink = inkOf(shownAsBgra(*frame), expectedColour(126, 128, 128));
        EXPECT_GT(ink.white, 100) << "the overlay is on the frame either way";
        const Bgra corner = pixelAt(shownAsBgra(*frame), 600, 340);
        EXPECT_NEAR(corner.g, expectedColour(126, 128, 128).g, 3) << "the camera's picture";
    }
}

TEST(CompositorFitTest, AFrameIsShownAsLargeAsItsCanvasAllowsWithItsProportions) {
    struct Case {
        Size canvas;
        Size shown;
    };
    const Case cases[] = {
        {{1920, 1080}, {1920, 1080}},  // the same shape
        {{1024, 600}, {1024, 576}},    // a car screen: bars above and below
        {{600, 1024}, {600, 338}},     // the screen turned
        {{3000, 1080}, {1920, 1080}},  // wider: bars left and right
        {{0, 0}, {1920, 1080}},        // no size yet: the frame's own
    };
    for (const auto& [canvas, shown] : cases) {
        const Size fitted = Compositor::fittedSize(1920, 1080, canvas);
        EXPECT_EQ(fitted.width, shown.width) << canvas.width << "x" << canvas.height;
        EXPECT_EQ(fitted.height, shown.height) << canvas.width << "x" << canvas.height;
    }
}

INSTANTIATE_TEST_SUITE_P(BothCompositors, CompositorTest,
                         ::testing::Values(RendererKind::gpu, RendererKind::software),
                         [](const auto& info) {
                             return info.param == RendererKind::gpu ? "Gpu" : "Software";
                         });

// The same frame through both compositors. They may differ by 3 at most: libyuv converts with
// 6-bit fixed-point coefficients where the shader multiplies floats, which puts a saturated
// colour of the test picture's lower bars 3 apart; llvmpipe's 8-bit texture filtering and
// blending stay within that on the glyphs.
TEST_F(CompositorTest, BothCompositorsDrawTheSameFrame) {
    // The bars made displayable first: GStreamer's saturated bars lie outside what BGRA can
    // hold, and where the GPU's frame passes through BGRA on its way to I420 ours keeps the
    // camera's values, which no viewer could tell apart but a comparison would.
    auto picture = testing::testCameraPicture(1920, 1080);
    ASSERT_EQ(picture.width, 1920);
    for (int round = 0; round < 4; ++round) {
        BgraImage shown(picture.width, picture.height);
        libyuv::NV12ToARGB(picture.luma.data(), picture.width, picture.chroma.data(), picture.width,
                           shown.data(), picture.width * 4, picture.width, picture.height);
        libyuv::ARGBToNV12(shown.data(), picture.width * 4, picture.luma.data(), picture.width,
                           picture.chroma.data(), picture.width, picture.width, picture.height);
    }
    // The text's size follows the preview's width: the frame's own width (trovix-record), and a
    // car screen's, where the glyphs are drawn larger than the atlas holds them.
    for (const double previewWidth : {1920.0, 1024.0}) {
        SCOPED_TRACE("preview width " + std::to_string(int(previewWidth)));
        auto gpu = make(RendererKind::gpu);
        auto software = make(RendererKind::software);
        gpu->updateLocation(kSanFrancisco);
        software->updateLocation(kSanFrancisco);
        const Size preview{previewWidth, previewWidth * 9 / 16};
        const auto gpuFrame = composeFrame(*gpu, picture, kEverything, preview);
        const auto softwareFrame = composeFrame(*software, picture, kEverything, preview);
        ASSERT_TRUE(gpuFrame && softwareFrame);
        ASSERT_TRUE(gpuFrame->i420() && softwareFrame->i420())
            << "both compose in the encoder's layout";
        // Compared as a viewer sees them: the test picture's saturated bars lie outside what
        // BGRA can hold, and the GPU's frame passed through BGRA on its way to I420 where ours
        // kept the camera's values; shown, both are clipped alike.
        const BgraImage a = shownAsBgra(*gpuFrame);
        const BgraImage b = shownAsBgra(*softwareFrame);
        int largest = 0;
        std::size_t beyondTwo = 0;
        std::size_t beyondEight = 0;
        for (std::size_t i = 0; i < a.width() * std::size_t(a.height()) * 4; ++i) {
            if (i % 4 == 3) {
                continue;  // alpha is not recorded
            }
            const int difference = std::abs(int(a.data()[i]) - int(b.data()[i]));
            largest = std::max(largest, difference);
            beyondTwo += difference > 2;
            beyondEight += difference > 8;
        }
        std::printf(
            "preview %d: largest difference %d, %zu channel values differ by more than 2, "
            "%zu by more than 8\n",
            int(previewWidth), largest, beyondTwo, beyondEight);
        if (previewWidth == 1920) {
            EXPECT_LE(largest, 3);
        } else {
            // Enlarged glyphs are filtered between texels; the GPU weighs them in 8-bit steps,
            // which the steep edge of the outline turns into a few levels on edge pixels (as
            // often lighter as darker than ours: no shift between the two).
            EXPECT_LE(largest, 24);
            EXPECT_LT(beyondEight, a.width() * std::size_t(a.height()) / 100);
        }

        // Kept for people to look at: all four lines over the test camera picture.
        const std::filesystem::path artefacts = TROVIX_TEST_ARTEFACTS;
        std::filesystem::create_directories(artefacts);
        const std::string suffix = previewWidth == 1920 ? "" : "-preview-1024";
        EXPECT_TRUE(testing::writePng(artefacts / ("composed-gpu-1080p" + suffix + ".png"), a));
        EXPECT_TRUE(
            testing::writePng(artefacts / ("composed-software-1080p" + suffix + ".png"), b));
    }
}

TEST(RendererChoiceTest, SoftwareRasterisersAreRecognised) {
    const struct {
        const char* renderer;
        bool software;
    } cases[] = {{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
                 {"softpipe", true},
                 {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
                 {"V3D 4.2", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(EglContext::isSoftwareRenderer(c.renderer), c.software) << c.renderer;
    }
    EXPECT_EQ(rendererKindNamed("gpu"), RendererKind::gpu);
    EXPECT_EQ(rendererKindNamed("software"), RendererKind::software);
    EXPECT_EQ(rendererKindNamed("metal"), std::nullopt);
}

}  // namespace
}  // namespace trovix
