#version 450
// Positions arrive in clip space already (x and y exact on the 1/256-pixel
// grid once the viewport maps them back).
layout(location = 0) in vec2 position;

void main() { gl_Position = vec4(position, 0.0, 1.0); }
