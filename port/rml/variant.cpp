/*
 * Converts a tagged value to an integer, a double or text on request, and compares two values. The
 * type tag selects the field to read, with BOOL and INT sharing int_. The numeric getters report
 * failure through their result and leave the default to the caller, while get_string takes the
 * default itself.
 */
#include "rml/variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Rml {

namespace {

// Whole-text numbers only: "12px" is not 12, "" is not 0.
bool parse_int(const String& s, std::int64_t& out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // strtoll reports overflow through errno, hence the reset beforehand. Comparing end with the
    // full size also rejects text with a NUL inside.
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end != s.c_str() + s.size()) return false;
    out = v;
    return true;
}

bool parse_float(const String& s, double& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // Overflow arrives as infinity, so this test covers it along with the words "inf" and "nan".
    if (end != s.c_str() + s.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

}  // namespace

bool Variant::get_int(std::int64_t& out) const {
    switch (type_) {
    case BOOL:
    case INT: out = int_; return true;
    case FLOAT:
        // The bound lies below 2^63, about 9.22e18, so the cast stays defined.
        if (!std::isfinite(float_) || std::fabs(float_) > 9.0e18) return false;
        out = static_cast<std::int64_t>(float_);
        return true;
    case STRING: {
        if (parse_int(string_, out)) return true;
        // Text such as "12.7" or "1e3" is no whole integer but still converts, to 12 and 1000;
        // fractions are cut towards zero.
        double d = 0;
        if (parse_float(string_, d) && std::fabs(d) < 9.0e18) {
            out = static_cast<std::int64_t>(d);
            return true;
        }
        return false;
    }
    case NONE: break;
    }
    return false;
}

bool Variant::get_float(double& out) const {
    switch (type_) {
    case BOOL:
    case INT: out = static_cast<double>(int_); return true;
    case FLOAT: out = float_; return true;
    case STRING: return parse_float(string_, out);
    case NONE: break;
    }
    return false;
}

String Variant::get_string(String default_value) const {
    switch (type_) {
    case BOOL:
    case INT: return std::to_string(int_);
    case FLOAT: {
        char buf[64];
        // %g keeps six significant digits: 1234567.0 becomes "1.23457e+06".
        std::snprintf(buf, sizeof buf, "%g", float_);
        return buf;
    }
    case STRING: return string_;
    case NONE: break;
    }
    return default_value;
}

// Types must match first, so INT 1 equals neither FLOAT 1.0 nor BOOL true.
bool Variant::operator==(const Variant& o) const {
    if (type_ != o.type_) return false;
    switch (type_) {
    case NONE: return true;
    case BOOL:
    case INT: return int_ == o.int_;
    case FLOAT: return float_ == o.float_;
    case STRING: return string_ == o.string_;
    }
    return false;
}

}  // namespace Rml
