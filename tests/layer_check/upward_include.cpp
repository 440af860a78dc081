// Built only by the layer_upward_include_fails test, which expects the build
// to fail: the runtime library must not see the records layer's headers.
#include "sdk/ApiMessages/Common/ApmCommon.h"
