/*
 * Sets up the echo and gain kit once per process and lends out its channel ids from two pools, one
 * for echo cancellers and one for gain controls. The pools are filled only when PackageInited
 * succeeds, so until then a request yields kUndefinedChannelId. A borrowed id has to be returned
 * before it can be lent again.
 */
#include "halyn.media/SolicallManager.h"

#include "SolicallKit.h"
#include "halyn.system/Log.h"
#include "halyn.system/Vector.h"

#include <initializer_list>

using HalynSystem::Vector;

namespace HalynMedia {

namespace {

struct ManagerState {
    bool packageInited = false;
    int attempts = 0;
    Vector<int16_t> aecPool;
    Vector<int16_t> agcPool;
};

ManagerState &State() {
    static ManagerState state;
    return state;
}

// Takes from the front while Give appends at the back, so ids rotate: after 0 is taken and
// returned, the pool holds 1, 0 and the next caller gets 1.
int16_t Take(Vector<int16_t> &pool) {
    if (pool.size() == 0) return kUndefinedChannelId;
    const int16_t id = pool[0];
    pool.erase(pool.begin());
    return id;
}

// Refuses an id that is already in the pool, as a double return would lend one channel to two
// users.
void Give(Vector<int16_t> &pool, int16_t channelId) {
    if (!HN_CHECK(channelId != kUndefinedChannelId, "channelId != kUndefinedChannelId")) return;
    if (!HN_CHECK(channelId >= 0, "channelId >= 0")) return;
    for (size_t i = 0; i < pool.size(); ++i)
        if (!HN_CHECK(pool[i] != channelId, "*i != channelId")) return;
    pool.push_back(channelId);
}

}  // namespace

bool SolicallManager::PackageInited() {
    ManagerState &s = State();
    // The first attempt settles the result: after a failure, later calls return false without
    // trying again.
    if (s.attempts > 0) return s.packageInited;
    ++s.attempts;
    sSoliCallPackageInit package{};
    package.sVersion = 5;
    package.pReserved = nullptr;
    if (SoliCallPackageInit(&package) != 0) {
        HN_LOG_ERROR("Error in Solicall Package Initialization");
        return false;
    }
    uint32_t solicallVersion = 0;
    if (SoliCallVersion(&solicallVersion) != 0) {
        HN_LOG_ERROR("Error in getting Solicall Version");
        return false;
    }
    HN_LOG_INFO("solicallVersion=" << solicallVersion);
    for (int16_t id : {int16_t(0), int16_t(1)}) {
        s.aecPool.push_back(id);
        s.agcPool.push_back(id);
    }
    s.packageInited = true;
    return true;
}

int16_t SolicallManager::GetAecChannelIdFromPool() { return Take(State().aecPool); }
int16_t SolicallManager::GetAgcChannelIdFromPool() { return Take(State().agcPool); }
void SolicallManager::ReturnAecChannelIdToPool(int16_t channelId) { Give(State().aecPool, channelId); }
void SolicallManager::ReturnAgcChannelIdToPool(int16_t channelId) { Give(State().agcPool, channelId); }

}  // namespace HalynMedia
