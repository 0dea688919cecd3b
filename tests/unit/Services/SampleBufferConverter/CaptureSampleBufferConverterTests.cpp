/*
 * Checks how captured buffers become plane textures. A converter is built for one pixel format,
 * and convert answers with a variant holding either the textures or a ConversionError, so both
 * tests check which side they got before reading it. The first test compares plane pointers to
 * show that the textures use the buffer's own memory; the second runs a table of buffers that must
 * end in an error.
 */
#include <gtest/gtest.h>

#include "Services/SampleBufferConverter/CaptureSampleBufferConverter.h"

namespace trovix {
namespace {

TEST(CaptureSampleBufferConverterTest, PlanesAliasTheCapturedBuffer) {
    // 1920 * 1080 * 3 / 2 is 3,110,400 bytes: 2,073,600 for the full-size plane at one byte a
    // pixel, and 1,036,800 for 960 x 540 two-byte pairs.
    const auto frame = SampleBuffer::videoOwning(
        PixelFormat::yCbCr, 1920, 1080, std::vector<std::uint8_t>(1920 * 1080 * 3 / 2), 1.0);
    const auto result = CaptureSampleBufferConverter(PixelFormat::yCbCr).convert(frame);
    const auto* textures = std::get_if<std::vector<PlaneTexture>>(&result);
    ASSERT_NE(textures, nullptr);
    ASSERT_EQ(textures->size(), 2u);
    EXPECT_EQ((*textures)[0].format, PlaneTexture::Format::r8);
    EXPECT_EQ((*textures)[0].width, 1920);
    EXPECT_EQ((*textures)[0].height, 1080);
    EXPECT_EQ((*textures)[1].format, PlaneTexture::Format::rg8);
    EXPECT_EQ((*textures)[1].width, 960);
    EXPECT_EQ((*textures)[1].height, 540);
    EXPECT_EQ((*textures)[0].data, frame->planes[0].data) << "no copy";
    EXPECT_EQ((*textures)[1].data, frame->planes[1].data);

    const auto bgra =
        SampleBuffer::videoOwning(PixelFormat::rgb, 4, 2, std::vector<std::uint8_t>(32), 1.0);
    const auto single = CaptureSampleBufferConverter(PixelFormat::rgb).convert(bgra);
    ASSERT_TRUE(std::holds_alternative<std::vector<PlaneTexture>>(single));
    EXPECT_EQ(std::get<std::vector<PlaneTexture>>(single)[0].format, PlaneTexture::Format::bgra8);
}

TEST(CaptureSampleBufferConverterTest, BuffersWithoutAMatchingPictureAreRefused) {
    const auto sound = SampleBuffer::audioOwning(std::vector<std::int16_t>(8), 1, 44100, 1.0);
    const auto nv12 =
        SampleBuffer::videoOwning(PixelFormat::yCbCr, 4, 4, std::vector<std::uint8_t>(24), 1.0);
    // The plane is taken from a copy, because nv12 itself must stay whole for the "other layout"
    // case.
    auto truncated = std::make_shared<SampleBuffer>(*nv12);
    truncated->planes.pop_back();
    struct Case {
        const char* description;
        PixelFormat converter;
        SampleBufferRef buffer;
        ConversionError error;
    };
    // Only the last row has the format its converter was built for, so it alone gets the texture
    // error instead of the image buffer one.
    const std::vector<Case> cases = {
        {"audio buffer", PixelFormat::rgb, sound, ConversionError::failedToGetImageBuffer},
        {"no buffer", PixelFormat::rgb, nullptr, ConversionError::failedToGetImageBuffer},
        {"other layout", PixelFormat::rgb, nv12, ConversionError::failedToGetImageBuffer},
        {"chroma plane missing", PixelFormat::yCbCr, truncated,
         ConversionError::failedToCreateTextureFromImage},
    };
    for (const auto& c : cases) {
        const auto result = CaptureSampleBufferConverter(c.converter).convert(c.buffer);
        ASSERT_TRUE(std::holds_alternative<ConversionError>(result)) << c.description;
        EXPECT_EQ(std::get<ConversionError>(result), c.error) << c.description;
    }
}

}  // namespace
}  // namespace trovix
