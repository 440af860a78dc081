// The diagnostic's STUN client (RFC 3489 classic STUN over UDP) on the shared
// message codec: the binding test, the open-internet check, the NAT
// classification and a probe of a server list. Blocking calls on the
// caller's thread; addresses and ports in host order. The settings below are
// process-wide and read under a lock at the start of each call.
#pragma once

#include <cstdint>
#include <vector>

#include "zored.stun/StunMessage.h"

// The in-out record of STUN_GetResult.
struct STUN_RESULT_FOR_PRIVATE_IP {
    unsigned int privateAddress;  // input: the local address to test from
    unsigned int resultCode;      // output: 0-8, see STUN_GetResult
    unsigned int publicAddress;   // output: 0xFFFFFFFF when not learnt
};

// One binding test from localAddress:*localPort (null or 0: any port; 0 gets
// the chosen port back) to server:serverPort, asking for a change of IP and
// port as the flags say. Each wait of the schedule follows one send; a
// stray, foreign or broken reply sends again at once. True when a reply with
// the request's id came: reply holds it, from* its sender.
bool STUN_RunTest(unsigned long localAddress, unsigned short *localPort, unsigned int server, unsigned short serverPort,
                  bool changeIp, bool changePort, CSTUNMessage *reply, unsigned int *fromAddress,
                  unsigned short *fromPort);

// True when a request asking for a change of IP and port, with a
// RESPONSE-ADDRESS of publicAddress and a second socket's port, is answered
// on that second socket from another address and another port.
bool STUN_IsOpenInternet(unsigned long localAddress, unsigned int server, unsigned short serverPort,
                         unsigned int publicAddress);

// The NAT classification: 0 a reply lacked a mandatory attribute, 1 open
// internet, 2 no translation but the answer to the response address did not
// arrive as asked, 3 full cone, 4 restricted cone, 5 port-restricted cone,
// 6 symmetric UDP firewall, 7 symmetric translation, 8 no reply.
void STUN_GetResult(unsigned int server, unsigned short serverPort, STUN_RESULT_FOR_PRIVATE_IP *record);

// The index of the first server of a comma-separated list that answers a
// binding test on the STUN port, or 0xFFFFFFFF.
unsigned int STUN_TestServers(unsigned long localAddress, const char *list);

// Entry n (from 0) of a comma-separated list, empty entries not counted, cut
// to length - 1 bytes; the buffer is empty when there is no entry n.
bool STUN_ParseNthServer(const char *list, unsigned int n, char *buffer, unsigned long length);

// Settings. The server port: default 3478. The waits after each send of a
// binding test: default 100, 200, 400, 800, 1600, 1600 ms (4.7 s); of the
// open-internet check: 100, 200, 400, 800 and five times 1600 ms.
struct StunSettings {
    unsigned short serverPort = 3478;
    std::vector<int> bindingWaitsMs{100, 200, 400, 800, 1600, 1600};
    std::vector<int> openInternetWaitsMs{100, 200, 400, 800, 1600, 1600, 1600, 1600, 1600};
};
void STUN_SetSettings(const StunSettings &settings);
StunSettings STUN_GetSettings();
