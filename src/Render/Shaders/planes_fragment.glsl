#version 300 es
precision highp float;
precision highp int;
// Puts the composed BGRA frame in the encoder's layout (I420, BT.601 video range) on the GPU,
// so that reading it back moves 1.5 bytes a pixel instead of 4 and the CPU converts nothing.
// The target is the I420 frame seen as RGBA texels, four bytes each, a quarter of the frame
// wide and one and a half times as high: rows 0 to H-1 hold the luma plane, then a quarter
// of H rows the blue difference plane and another quarter the red (a target row holds two
// chroma rows). The arithmetic is libyuv's, so both compositors record the same values
// (the mean of a chroma block's pixels is rounded once where libyuv rounds twice).
uniform sampler2D composedTexture;  // BGRA bytes, top row first; filtered linearly
uniform ivec2 frameSize;
out vec4 color;

ivec3 rgbAt(ivec2 pixel) {
    // Stored as BGRA bytes: the texel's r holds blue.
    return ivec3(round(texelFetch(composedTexture, pixel, 0).bgr * 255.0));
}

int lumaOf(ivec3 rgb) {
    return (66 * rgb.r + 129 * rgb.g + 25 * rgb.b + 0x1080) >> 8;
}

// The blue (u) or red (v) difference of the 2×2 block at chroma sample `position`: one
// filtered read at the block's centre averages its four pixels.
int chromaOf(ivec2 position, bool red) {
    vec2 centre = vec2(position * 2 + 1) / vec2(textureSize(composedTexture, 0));
    ivec3 rgb = ivec3(round(texture(composedTexture, centre).bgr * 255.0));
    if (red) {
        return (112 * rgb.r - 94 * rgb.g - 18 * rgb.b + 0x8080) >> 8;
    }
    return (112 * rgb.b - 74 * rgb.g - 38 * rgb.r + 0x8080) >> 8;
}

void main() {
    ivec2 texel = ivec2(gl_FragCoord.xy);
    int width = frameSize.x;
    int height = frameSize.y;
    vec4 bytes;
    if (texel.y < height) {
        for (int i = 0; i < 4; ++i) {
            bytes[i] = float(lumaOf(rgbAt(ivec2(texel.x * 4 + i, texel.y))));
        }
    } else {
        int row = texel.y - height;
        int quarter = height / 4;
        bool red = row >= quarter;
        row -= red ? quarter : 0;
        int chromaWidth = width / 2;
        for (int i = 0; i < 4; ++i) {
            int offset = row * width + texel.x * 4 + i;
            bytes[i] = float(chromaOf(ivec2(offset % chromaWidth, offset / chromaWidth), red));
        }
    }
    color = bytes / 255.0;
}
