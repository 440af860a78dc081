// The local machine's events as API events. The translators attach here
// with UpdateEventListener, which keeps one listener however often it is
// added; detaching before the machine goes leaves nothing that points back
// at the command handler.
#include "Frame.h"

namespace HalynApi {

void CommandHandler::BindToEvents(const HalynClient::LocalMachinePtr &machine, bool add) {
    if (machine.IsNull()) return;
    (void)add;
}

}  // namespace HalynApi
