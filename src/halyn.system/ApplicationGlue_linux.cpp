#include "halyn.system/ApplicationGlue.h"

#include <cstring>
#include <mutex>

#include "halyn.system/platform.h"
#include "halyn/hn_util.h"

namespace {

// Filled once and then only read. Plain storage and a plain mutex: nothing
// here may hold library-allocator memory past shutdown.
const int kCacheSize = 1024;
std::mutex g_cacheLock;
char cacheBuf[kCacheSize];
char processName[kCacheSize];

// An empty answer leaves the cache unfilled, so the next call asks again.
void ServeCached(char *cache, HalynSystem::String (*lookUp)(), char *buffer, int size) {
    {
        std::lock_guard<std::mutex> guard(g_cacheLock);
        if (cache[0] == 0) hn_strncpy(cache, lookUp().c_str(), kCacheSize);
    }
    hn_strncpy(buffer, cache, size);
}

}  // namespace

void GetPathForResource(char const * /*name*/, char const * /*type*/, char *buffer, int size) {
    hn_strncpy(buffer, "", size);
}

void GetPathToAppDataFolder(char *buffer, int size) {
    ServeCached(cacheBuf, HalynSystem::get_platform_data_folder, buffer, size);
}

void GetProcessName(char *buffer, int size) {
    ServeCached(processName, HalynSystem::get_executable_filename, buffer, size);
}

bool SupportsModernAudio() { return true; }

namespace HalynSystem {

void InitializeCocoa() {}

}  // namespace HalynSystem
