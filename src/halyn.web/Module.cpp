#include "halyn.web/Module.h"

namespace HalynWeb {

Module *Module::s_instance = nullptr;

Module *Module::Instance() { return HalynSystem::GetOrCreateSingleton(s_instance); }

Module::Module() {
    static const char *const kNames[ClassIdCount] = {
        "WebClient",
        "PreLoginConfiguration",
        "LoginConfiguration",
        "Channel",
        "ChannelFolder",
        "ChannelFavorite",
        "ChannelFavoriteGroup",
        "Account",
        "Buddy",
        "BuddyGroup",
        "BlockRule",
        "AcceptRule",
        "VoiceFont",
        "MatchRule",
        "ContainersAndLeaves",
        "ClientRequestAsyncResult",
        "WebResponse",
    };
    for (uint32_t id = 0; id < ClassIdCount; ++id) RegisterClass(static_cast<ClassId>(id), kNames[id]);
}

}  // namespace HalynWeb
