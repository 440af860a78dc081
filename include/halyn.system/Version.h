// The product version, written in this one place: the HTTP user agent, crash
// reports and the build (CMakeLists.txt reads it from here) all take it.
#pragma once

#define HALYN_VERSION_TEXT "4.9.0002.30313M"

// The SDK version the application and crash reports see: the product version
// without the user agent's build mark.
#define HALYN_SDK_VERSION_TEXT "4.9.0002.30313"
