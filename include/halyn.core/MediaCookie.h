// The media cookie of a channel session group, read from the media server's
// answer and sent back with the web client's channel commands. A value.
#pragma once

#include "halyn.system/String.h"

namespace HalynCore {

class MediaCookie {
public:
    MediaCookie() {}
    explicit MediaCookie(const HalynSystem::String &value) : m_value(value) {}
    MediaCookie(const MediaCookie &other) = default;
    MediaCookie &operator=(const MediaCookie &other) = default;

    const HalynSystem::String &GetValue() const { return m_value; }

private:
    HalynSystem::String m_value;
};

}  // namespace HalynCore
