#version 300 es
precision highp float;
uniform sampler2D lumaTexture;
uniform sampler2D chromaTexture;
// The colour conversion record: a 3×3 matrix (three columns of four floats) and an offset,
// 64 bytes in std140.
layout(std140) uniform ColorConversion {
    mat3 conversionMatrix;
    vec3 conversionOffset;
};
in vec2 texCoord;
out vec4 color;

void main() {
    vec3 yCbCr = vec3(texture(lumaTexture, texCoord).r, texture(chromaTexture, texCoord).rg);
    vec3 rgb = conversionMatrix * (yCbCr + conversionOffset);
    // Composed frames hold BGRA bytes.
    color = vec4(rgb.bgr, 1.0);
}
