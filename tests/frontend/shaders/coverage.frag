#version 450
// Every covered pixel becomes white: only coverage is compared.
layout(location = 0) out vec4 colour;

void main() { colour = vec4(1.0); }
