// The process-wide lock of type registration: the lazy sequence of each
// exported create and the all-at-once registration run under it, so two
// threads creating their first records register each type once.
#pragma once

#include <mutex>

std::mutex &ApmRegistrationLock();
