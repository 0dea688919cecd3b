#version 300 es
precision highp float;
uniform sampler2D atlasTexture;
layout(std140) uniform GlyphUniforms {
    mat4 modelMatrix;
    mat4 projectionMatrix;
    vec4 foregroundColor;
    float edge;
};
in vec2 texCoord;
out vec4 color;

// Half the width of the edge's transition in distance units; the software compositor uses
// the same value (OverlayGeometry::kEdgeSoftness) so both draw the same glyphs.
const float kEdgeSoftness = 0.04;

void main() {
    float distance = texture(atlasTexture, texCoord).r;
    float coverage = smoothstep(edge - kEdgeSoftness, edge + kEdgeSoftness, distance);
    color = vec4(foregroundColor.rgb, foregroundColor.a * coverage);
}
