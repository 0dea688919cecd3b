// Composes frames with all four overlay lines through each compositor at 720p and 1080p and
// prints frames per second and CPU milliseconds per frame (all threads of the process),
// including the hand-over: the completion keeps each composed frame until three newer ones
// came, the way the movie writer holds frames until its encoder has read them. The clock moves one
// second every 30 frames, so the text mesh is rebuilt as often as it is when recording at 30 fps.
// The text is sized for a preview as wide as the frame (trovix-record) and for a 1024-pixel car
// screen, where it is larger.
//   build/bin/bench-compose [frames] [gpu|software]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <vector>

#include "Platform/Graphics/I420Image.h"
#include "Platform/Locale/LocaleFormatters.h"
#include "Render/RenderFactory.h"
#include "Services/UnitsProvider/SpeedUnitRepresenter.h"

namespace {

using namespace trovix;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

class MetricUnits final : public IUnitsDefaults {
public:
    MeasureSystem measureSystem() const override { return MeasureSystem::metric; }
    void setMeasureSystem(MeasureSystem) override {}
};

class SteppingClock final : public IWallClock {
public:
    Date now() const override { return Date{seconds}; }
    std::atomic<double> seconds = 726'000'000;
};

// Colour bars in NV12.
struct Picture {
    int width;
    int height;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chroma;

    Picture(int w, int h) : width(w), height(h), luma(std::size_t(w) * h), chroma(luma.size() / 2) {
        const std::uint8_t bars[7][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44},
                                         {133, 63, 52},   {63, 193, 204}, {51, 109, 212},
                                         {28, 212, 120}};
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const auto* bar = bars[x * 7 / w];
                luma[std::size_t(y) * w + x] = bar[0];
                if (y % 2 == 0 && x % 2 == 0) {
                    chroma[std::size_t(y / 2) * w + x] = bar[1];
                    chroma[std::size_t(y / 2) * w + x + 1] = bar[2];
                }
            }
        }
    }
    std::vector<PlaneTexture> planes() const {
        return {{PlaneTexture::Format::r8, width, height, width, luma.data(), nullptr},
                {PlaneTexture::Format::rg8, width / 2, height / 2, width, chroma.data(), nullptr}};
    }
};

void measure(RendererKind kind, int width, int height, int previewWidth, int frames) {
    auto clock = std::make_shared<SteppingClock>();
    Compositor::Dependencies dependencies;
    dependencies.overlayText = std::make_shared<OverlayText>(
        makeDateFormatter("en_US", "UTC"), makeNumberFormatter("en_US"),
        std::make_shared<SpeedUnitRepresenter>(
            std::make_shared<MetricUnits>(), std::make_shared<const StringTable>(StringTable::parse(
                                                 "\"Unit__Speed_Metric\" = \"km/h\";"))));
    dependencies.clock = clock;
    dependencies.fontAtlas = loadShippedFontAtlas();
    std::string description;
    auto render = makeRender(dependencies, kind, description);
    render->updateLocation(Location{{37.7749, -122.4194}, 13.9, CompassDirection::NE, 45.0});
    const Picture picture(width, height);
    // The frames the encoder holds (x264 with a thread per core has about three in hand).
    std::deque<std::shared_ptr<const ITexture>> held;

    auto composeOne = [&] {
        std::promise<void> done;
        render->render(picture.planes(), DisplayConfiguration{},
                       {double(previewWidth), double(previewWidth) * height / width},
                       [&](std::shared_ptr<const ITexture> frame) {
                           held.push_back(std::move(frame));
                           if (held.size() > 3) {
                               held.pop_front();
                           }
                           done.set_value();
                       });
        done.get_future().wait();
    };
    composeOne();  // first mesh and buffers
    const double cpuStart = cpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        if (i % 30 == 0) {
            clock->seconds = clock->seconds + 1;
        }
        composeOne();
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double cpu = cpuSeconds() - cpuStart;
    std::printf(
        "%-8s %4dx%-4d text for %4d px  %6.1f fps  %6.2f ms CPU/frame  %6.2f ms "
        "wall/frame  (%s)\n",
        kind == RendererKind::gpu ? "gpu" : "software", width, height, previewWidth, frames / wall,
        cpu / frames * 1000, wall / frames * 1000, description.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const auto only = argc > 2 ? rendererKindNamed(argv[2]) : std::nullopt;
    for (RendererKind kind : {RendererKind::software, RendererKind::gpu}) {
        if (only && *only != kind) {
            continue;
        }
        measure(kind, 1280, 720, 1280, frames);
        measure(kind, 1920, 1080, 1920, frames);
        measure(kind, 1920, 1080, 1024, frames);
    }
    return 0;
}
