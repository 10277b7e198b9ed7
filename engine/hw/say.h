#pragma once
// The adapter's lines: traces and progress on standard output, failures on
// standard error.

namespace orvik::hw {

// Formats one line and writes it with a single call, so lines of the relay
// client's threads cannot cut into it.
void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void warn(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace orvik::hw
