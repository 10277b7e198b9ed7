#pragma once
// Diagnostic switches come from environment variables. Each switch is read in
// one of four ways, and every switch documents which one it uses.

#include <optional>
#include <string>

namespace orvik {

enum class EnvReading {
    Set,             // set at all, whatever the value
    NotZeroPrefix,   // non-empty and not beginning with "0"
    NotZero,         // non-empty and not exactly "0"
    AnythingButZero  // anything but exactly "0", the empty value included
};

// Applies a reading to a variable's value (null: not set).
bool env_reading(const char* value, EnvReading reading);

// Reads the variable now and applies the reading.
bool env_switch(const char* name, EnvReading reading);

// The variable's value, or none when it is not set.
std::optional<std::string> env_value(const char* name);

}  // namespace orvik
