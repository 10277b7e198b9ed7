#pragma once
// Rebuilding the sync pattern and the P and Q parity of a raw CD data sector
// whose compressed form left them out.

#include "base/types.h"

namespace orvik::chd {

// sector: the 2352 bytes of one raw sector. Writes bytes 0-11 (sync) and
// 2076-2351 (P then Q parity) from the header, data and EDC in between.
void rebuild_sector_ecc(u8* sector);

}  // namespace orvik::chd
