// The web client library's module singleton: its class table. Made on first
// use and released by the Janitor at shutdown; no lock.
#pragma once

#include <cstdint>

#include "halyn.system/Module.h"

namespace HalynWeb {

enum ClassId : uint32_t {
    ClassIdWebClient = 0,
    ClassIdPreLoginConfiguration,
    ClassIdLoginConfiguration,
    ClassIdChannel,
    ClassIdChannelFolder,
    ClassIdChannelFavorite,
    ClassIdChannelFavoriteGroup,
    ClassIdAccount,
    ClassIdBuddy,
    ClassIdBuddyGroup,
    ClassIdBlockRule,
    ClassIdAcceptRule,
    ClassIdVoiceFont,
    ClassIdMatchRule,
    ClassIdContainersAndLeaves,
    ClassIdClientRequestAsyncResult,
    ClassIdWebResponse,
    ClassIdCount,
};

// Room for one more entry than the classes registered.
class Module : public HalynSystem::ModuleCommon<ClassId, 18> {
public:
    static Module *Instance();

    Module();
    ~Module() override {}

private:
    static Module *s_instance;
};

}  // namespace HalynWeb
