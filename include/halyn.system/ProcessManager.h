// Environment variables and the process name. All static; any thread, but
// PutEnvVar and ClearEnvVar must not race with readers (the library itself
// only reads).
#pragma once

#include "halyn.system/MethodResult.h"
#include "halyn.system/String.h"

namespace HalynSystem {

class ProcessManager {
public:
    // Starts nothing; always succeeds.
    static VoidMethodResult StartProcess(char const *path, int argc, char *const *argv);
    // Does nothing.
    static void RestartProcess(int argc, char *const *argv);
    // Hands a heap copy of "name=value" to putenv; the copy then belongs to
    // the environment. A null or empty name, or one holding "=", is ignored.
    static void PutEnvVar(char const *name, char const *value);
    static void ClearEnvVar(char const *name);
    // The value; empty when unset (or for a null name).
    static String GetEnvVar(char const *name);
    static void SetProcessName(char const *name);
    static String GetProcessName();
};

}  // namespace HalynSystem
