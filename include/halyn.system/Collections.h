// The runtime's container family in one include.
#pragma once

#include "halyn.system/Deque.h"
#include "halyn.system/Map.h"
#include "halyn.system/Pair.h"
#include "halyn.system/Set.h"
#include "halyn.system/Vector.h"
