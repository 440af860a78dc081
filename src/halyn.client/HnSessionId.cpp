#include "halyn.client/HnSessionId.h"

#include <atomic>
#include <cstdio>

#include "zored.ua/eXosip.h"

namespace HalynClient {

namespace {

std::atomic<uint32_t (*)(void)> g_randomSource{nullptr};

}  // namespace

void HnSessionId::SetRandomSource(uint32_t (*source)(void)) { g_randomSource.store(source); }

HalynSystem::String HnSessionId::CreateUniqueId() {
    uint32_t (*source)(void) = g_randomSource.load();
    uint32_t number = source != nullptr ? source() : halyn_ua_random_u32();
    char text[9];
    int written = std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(number));
    return HalynSystem::String(text, written > 0 ? static_cast<size_t>(written) : 0);
}

bool HnSessionId::operator<(const HnSessionId &other) const { return m_value < other.m_value; }

}  // namespace HalynClient
