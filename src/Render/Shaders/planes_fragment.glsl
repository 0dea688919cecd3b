#version 300 es
precision highp float;
precision highp int;
// Puts the composed BGRA frame in the encoder's layout (I420, BT.601 video range) on the GPU,
// so that reading it back moves 1.5 bytes a pixel instead of 4 and the CPU converts nothing.
// The target is the I420 frame seen as RGBA texels, four bytes each, a quarter of the frame
// wide and one and a half times as high: rows 0 to H-1 hold the luma plane, then a quarter
// of H rows the blue difference plane and another quarter the red (a target row holds two
// chroma rows). The arithmetic is libyuv's, so both compositors record the same values.
uniform sampler2D composedTexture;  // BGRA bytes, top row first
uniform ivec2 frameSize;
out vec4 color;

ivec3 rgbAt(ivec2 pixel) {
    // Stored as BGRA bytes: the texel's r holds blue.
    return ivec3(round(texelFetch(composedTexture, pixel, 0).bgr * 255.0));
}

int lumaOf(ivec3 rgb) {
    return (66 * rgb.r + 129 * rgb.g + 25 * rgb.b + 0x1080) >> 8;
}

int averaged(int a, int b) {
    return (a + b + 1) >> 1;
}

// The blue (u) or red (v) difference of the 2×2 block at chroma sample `position`.
int chromaOf(ivec2 position, bool red) {
    ivec2 origin = position * 2;
    ivec3 a = rgbAt(origin);
    ivec3 b = rgbAt(origin + ivec2(1, 0));
    ivec3 c = rgbAt(origin + ivec2(0, 1));
    ivec3 d = rgbAt(origin + ivec2(1, 1));
    ivec3 rgb;
    for (int channel = 0; channel < 3; ++channel) {
        rgb[channel] = averaged(averaged(a[channel], c[channel]), averaged(b[channel], d[channel]));
    }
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
