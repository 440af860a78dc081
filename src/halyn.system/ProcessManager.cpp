#include "halyn.system/ProcessManager.h"

#include <cstdlib>
#include <cstring>

#include "halyn.system/platform.h"

namespace HalynSystem {

VoidMethodResult ProcessManager::StartProcess(char const * /*path*/, int /*argc*/, char *const * /*argv*/) {
    return VoidMethodResult(0);
}

void ProcessManager::RestartProcess(int /*argc*/, char *const * /*argv*/) {}

void ProcessManager::PutEnvVar(char const *name, char const *value) {
    if (!name || !name[0] || std::strchr(name, '=')) return;
    if (!value) value = "";
    size_t nameLength = std::strlen(name);
    size_t valueLength = std::strlen(value);
    // putenv keeps the pointer: the text belongs to the environment from now
    // on, so it comes from the C heap and is never freed.
    char *entry = static_cast<char *>(std::malloc(nameLength + valueLength + 2));
    if (!entry) return;
    std::memcpy(entry, name, nameLength);
    entry[nameLength] = '=';
    std::memcpy(entry + nameLength + 1, value, valueLength + 1);
    if (putenv(entry) != 0) std::free(entry);
}

void ProcessManager::ClearEnvVar(char const *name) {
    if (!name || !name[0] || std::strchr(name, '=')) return;
    unsetenv(name);
}

String ProcessManager::GetEnvVar(char const *name) {
    if (!name) return String();
    return String(std::getenv(name));
}

void ProcessManager::SetProcessName(char const *name) { set_executable_filename(name); }

String ProcessManager::GetProcessName() { return get_executable_filename(); }

}  // namespace HalynSystem
