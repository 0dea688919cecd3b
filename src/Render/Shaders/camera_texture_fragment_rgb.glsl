#version 300 es
precision mediump float;
// A BGRA picture uploaded as RGBA bytes: returning the sample unchanged keeps the bytes in
// BGRA order in the composed frame.
uniform sampler2D cameraTexture;
in vec2 texCoord;
out vec4 color;

void main() {
    color = texture(cameraTexture, texCoord);
}
