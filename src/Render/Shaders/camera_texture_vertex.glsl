#version 300 es
// The camera quad: packed (x, y, u, v) per vertex, drawn as a triangle strip.
layout(location = 0) in vec4 quad;
out vec2 texCoord;

void main() {
    texCoord = quad.zw;
    // Composed frames are read back top row first (the writer's BGRA order), so y is
    // flipped relative to GL's bottom-up window rows.
    gl_Position = vec4(quad.x, -quad.y, 0.0, 1.0);
}
