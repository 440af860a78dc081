// The agent's recursive lock, its clock and its random source.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace HalynZoRed {
namespace Ua {

// The agent's recursive lock with an owner, so functions can check that
// their caller holds it.
class AgentLock {
public:
    void Lock();
    void Unlock();
    bool HeldByMe() const;
    // Releases every level held by this thread; returns the count for Reacquire.
    int ReleaseAll();
    void Reacquire(int depth);

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
};

AgentLock &GetAgentLock();

int64_t NowMs();  // CLOCK_MONOTONIC

// libosip2's two large blocks, its transaction and its writer's buffer,
// kept for reuse once freed: every large request makes glibc first merge
// all small free chunks, which then have to be split again. Installed with
// the first agent unless the application set oSIP's allocators itself;
// ReleaseOsipBlocks frees what is kept.
void InstallOsipBlockCache();
void ReleaseOsipBlocks();

// Random material from getrandom(2).
void RandomBytes(void *buf, size_t size);
uint32_t RandomU32();
std::string RandomHex(size_t chars);
// prefix followed by chars random hex digits, in memory from osip_malloc
// (for oSIP to own); null when memory runs out.
char *OsipRandomToken(const char *prefix, size_t chars);

}  // namespace Ua
}  // namespace HalynZoRed
