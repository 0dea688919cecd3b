#version 300 es
layout(location = 0) in vec4 position;
layout(location = 1) in vec2 texCoords;
layout(std140) uniform GlyphUniforms {
    mat4 modelMatrix;
    mat4 projectionMatrix;
    vec4 foregroundColor;
    float edge;
};
out vec2 texCoord;

void main() {
    texCoord = texCoords;
    vec4 placed = projectionMatrix * modelMatrix * position;
    // Read back top row first, as the camera pass.
    gl_Position = vec4(placed.x, -placed.y, placed.z, placed.w);
}
