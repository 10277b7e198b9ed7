#pragma once
// Where discover sends its request: host, or the directory host setting when
// host is empty, at port, or the default port when port is 0, resolved as
// IPv4 for UDP. False when the name does not resolve.

#include <string>

#include <netinet/in.h>

#include "base/types.h"

namespace orvik::net {

bool resolve_directory(const std::string& host, u16 port, sockaddr_in& address);

}  // namespace orvik::net
