/*
 * Turns environment variables into switches and optional strings; env_switch applies env_reading
 * to what getenv returns at that moment.
 */
#include "base/env.h"

#include <cstdlib>
#include <cstring>

namespace orvik {

// A value of 00 is off under NotZeroPrefix but on under NotZero; an empty one is on under Set and
// AnythingButZero.
bool env_reading(const char* value, EnvReading reading) {
    if (value == nullptr) return false;
    switch (reading) {
    case EnvReading::Set:
        return true;
    case EnvReading::NotZeroPrefix:
        return value[0] != '\0' && value[0] != '0';
    case EnvReading::NotZero:
        return value[0] != '\0' && std::strcmp(value, "0") != 0;
    case EnvReading::AnythingButZero:
        return std::strcmp(value, "0") != 0;
    }
    return false;
}

bool env_switch(const char* name, EnvReading reading) {
    return env_reading(std::getenv(name), reading);
}

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

}  // namespace orvik
