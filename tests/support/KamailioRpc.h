// Kamailio's control socket spoken directly (the ctl module's BINRPC over a
// unix stream socket), so that what a call carries, passwords among it,
// never shows on a command line as kamcmd's arguments would. Any thread;
// one connection per call.
#pragma once

#include <string>
#include <vector>

namespace HalynTest {

// Calls method with string arguments on ctl ("unix:PATH" or a bare path).
// True when kamailio replied (not a fault) within timeoutMs; otherwise
// *error (when given) says why: the fault's code and text, or what failed.
bool KamailioCall(const std::string &ctl, const std::string &method, const std::vector<std::string> &args,
                  int timeoutMs = 5000, std::string *error = nullptr);

}  // namespace HalynTest
