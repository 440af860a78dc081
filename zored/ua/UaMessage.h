// An owning handle for oSIP messages, so that no path forgets its free.
#pragma once

#include <osipparser2/osip_parser.h>

#include <memory>

namespace HalynZoRed {
namespace Ua {

struct MessageFree {
    void operator()(osip_message_t *msg) const { osip_message_free(msg); }
};
using MessagePtr = std::unique_ptr<osip_message_t, MessageFree>;

// A copy of msg with its application data; null when msg is null or memory
// runs out.
inline MessagePtr CloneMessage(const osip_message_t *msg) {
    osip_message_t *copy = nullptr;
    if (msg == nullptr || osip_message_clone(msg, &copy) != 0 || copy == nullptr) {
        return MessagePtr();
    }
    copy->application_data = msg->application_data;
    return MessagePtr(copy);
}

}  // namespace Ua
}  // namespace HalynZoRed
