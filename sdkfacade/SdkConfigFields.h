// Copies of the configuration record that never split a word: a copy limited
// to size bytes takes every number and pointer wholly inside the limit, cuts
// only byte arrays, and reads and writes each word whole (other threads read
// the live copy without a lock).
#pragma once

#include <cstddef>

#include "halyn/hn_config.h"

namespace HalynApi {

void CopyConfigFields(hn_sdk_config &to, const hn_sdk_config &from, size_t size);

}  // namespace HalynApi
