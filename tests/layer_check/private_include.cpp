// Built only by the layer_private_include_fails test, which expects the build
// to fail: a library that names its public headers keeps the rest of its
// folder to itself, so a dependent cannot reach the agent's internals.
#include "zored/ua/UaCore.h"
