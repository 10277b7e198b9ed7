#include "port/port.h"

namespace brisandle {

namespace {

// Plain pointers, set by static initialisers: constant-initialised, so a
// registration in any module finds them ready whatever the order.
const PortInfo* g_port = nullptr;
const unsigned char* g_icon = nullptr;
size_t g_icon_size = 0;

std::string& version_text() {
    // Created on first use: set_port_version runs among static initialisers.
    static std::string text;
    return text;
}

}  // namespace

const PortInfo* port() { return g_port; }

RegisterPort::RegisterPort(const PortInfo& info) { g_port = &info; }

void set_port_version(const char* text) { version_text() = text != nullptr ? text : ""; }

const std::string& port_version() { return version_text(); }

void set_port_icon(const unsigned char* data, size_t size) {
    g_icon = data;
    g_icon_size = size;
}

bool port_icon(const unsigned char*& data, size_t& size) {
    if (g_icon == nullptr || g_icon_size == 0) return false;
    data = g_icon;
    size = g_icon_size;
    return true;
}

}  // namespace brisandle
