// Internal view of the SDK allocator; the routines are declared in the public
// header because applications may call them too.
#pragma once

#include "halyn/hn_memory.h"
