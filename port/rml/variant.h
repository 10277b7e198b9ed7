#pragma once
// A small tagged value: what an attribute or an event parameter holds.
// Markup gives every attribute as text; events carry numbers and text. Get<T>
// converts between them the way a reader of either expects: text that is not
// wholly a number gives the default.

#include <cstdint>
#include <type_traits>

#include "rml/types.h"

namespace Rml {

class Variant {
public:
    enum Type { NONE, BOOL, INT, FLOAT, STRING };

    Variant() = default;
    Variant(bool v) : type_(BOOL), int_(v ? 1 : 0) {}
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Variant(T v) : type_(INT), int_(static_cast<std::int64_t>(v)) {}
    Variant(float v) : type_(FLOAT), float_(v) {}
    Variant(double v) : type_(FLOAT), float_(v) {}
    Variant(const char* v) : type_(STRING), string_(v ? v : "") {}
    Variant(String v) : type_(STRING), string_(std::move(v)) {}

    Type GetType() const { return type_; }

    template <typename T>
    T Get(T default_value = T()) const {
        if constexpr (std::is_same_v<T, String>) {
            return get_string(std::move(default_value));
        } else if constexpr (std::is_same_v<T, bool>) {
            std::int64_t v = 0;
            return get_int(v) ? v != 0 : default_value;
        } else if constexpr (std::is_integral_v<T>) {
            std::int64_t v = 0;
            return get_int(v) ? static_cast<T>(v) : default_value;
        } else if constexpr (std::is_floating_point_v<T>) {
            double v = 0;
            return get_float(v) ? static_cast<T>(v) : default_value;
        } else {
            static_assert(std::is_same_v<T, String>, "Variant holds bool, int, float or String");
        }
    }

    bool operator==(const Variant& o) const;

private:
    bool get_int(std::int64_t& out) const;
    bool get_float(double& out) const;
    String get_string(String default_value) const;

    Type type_ = NONE;
    std::int64_t int_ = 0;
    double float_ = 0;
    String string_;
};

}  // namespace Rml
