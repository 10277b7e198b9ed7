#pragma once
// The value types every part of the document engine shares: strings, 2D
// vectors and rectangles, colours, the vertex the render interface draws, and
// the opaque handles it hands out.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Rml {

using String = std::string;
using StringList = std::vector<String>;
using byte = unsigned char;
template <typename T>
using Vector = std::vector<T>;
template <typename T>
using Span = std::span<T>;

template <typename T>
struct Vector2 {
    T x{};
    T y{};

    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}

    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(T s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(T s) const { return {x / s, y / s}; }
    constexpr Vector2& operator+=(Vector2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vector2& operator-=(Vector2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr bool operator==(const Vector2&) const = default;
};

using Vector2f = Vector2<float>;
using Vector2i = Vector2<int>;

// An axis-aligned rectangle held by its corners: p0 is the top-left corner,
// p1 the bottom-right one, exclusive.
template <typename T>
struct Rectangle {
    Vector2<T> p0;
    Vector2<T> p1;

    static constexpr Rectangle FromPosition(Vector2<T> pos) { return {pos, pos}; }
    static constexpr Rectangle FromPositionSize(Vector2<T> pos, Vector2<T> size) {
        return {pos, pos + size};
    }
    static constexpr Rectangle FromSize(Vector2<T> size) { return {Vector2<T>{}, size}; }
    static constexpr Rectangle FromCorners(Vector2<T> top_left, Vector2<T> bottom_right) {
        return {top_left, bottom_right};
    }

    constexpr T Left() const { return p0.x; }
    constexpr T Top() const { return p0.y; }
    constexpr T Right() const { return p1.x; }
    constexpr T Bottom() const { return p1.y; }
    constexpr T Width() const { return p1.x - p0.x; }
    constexpr T Height() const { return p1.y - p0.y; }
    constexpr Vector2<T> Position() const { return p0; }
    constexpr Vector2<T> Size() const { return p1 - p0; }
    constexpr Vector2<T> TopLeft() const { return p0; }
    constexpr Vector2<T> BottomRight() const { return p1; }
    constexpr bool Valid() const { return p0.x <= p1.x && p0.y <= p1.y; }
    constexpr bool Contains(Vector2<T> p) const {
        return p.x >= p0.x && p.x < p1.x && p.y >= p0.y && p.y < p1.y;
    }
    constexpr bool operator==(const Rectangle&) const = default;
};

using Rectanglei = Rectangle<int>;
using Rectanglef = Rectangle<float>;

// A colour as four bytes in memory order red, green, blue, alpha. The two
// types keep straight alpha apart from premultiplied alpha, which is what the
// render interface receives.
struct ColourbPremultiplied {
    byte red = 0;
    byte green = 0;
    byte blue = 0;
    byte alpha = 0;
    constexpr bool operator==(const ColourbPremultiplied&) const = default;
};

struct Colourb {
    byte red = 0;
    byte green = 0;
    byte blue = 0;
    byte alpha = 255;

    constexpr ColourbPremultiplied ToPremultiplied() const {
        auto mul = [this](byte c) { return byte((c * alpha + 127) / 255); };
        return {mul(red), mul(green), mul(blue), alpha};
    }
    constexpr bool operator==(const Colourb&) const = default;
};

// One vertex of the geometry handed to the render interface: position in
// context pixels, premultiplied colour, texture coordinates 0..1.
struct Vertex {
    Vector2f position;
    ColourbPremultiplied colour;
    Vector2f tex_coord;
};

using TextureHandle = std::uintptr_t;
using CompiledGeometryHandle = std::uintptr_t;
using FileHandle = std::uintptr_t;

class Element;
class ElementDocument;
class Context;
class Event;
class EventListener;
class Variant;

using ElementList = std::vector<Element*>;
using ElementPtr = std::unique_ptr<Element>;
using Dictionary = std::map<String, Variant>;

}  // namespace Rml
