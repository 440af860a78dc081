// The library's one global copy of the configuration record. Its storage sits
// in the runtime, the lowest layer that reads it; the entry layer fills it.
// Written only on application threads (defaults, initialisation, shutdown)
// and read without a lock from every thread.
#pragma once

#include "halyn/hn_config.h"

extern hn_sdk_config g_hn_sdk_config;
