// Digest authentication: the credential store and our answers to 401/407
// challenges (RFC 2617 and RFC 7616: MD5, MD5-sess, SHA-256, SHA-256-sess,
// qop=auth, nc per nonce, the HA1 form).
#pragma once

#include "UaMessage.h"
#include "zored.ua/eXosip.h"

#include <osipparser2/osip_parser.h>

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace HalynZoRed {
namespace Ua {

// Nonces whose count we keep; past this the least recently used is forgotten.
constexpr size_t kMaxNonces = 256;
// Credentials go on the retries of one request (one Call-ID) at most this
// many times within kAuthMemoryMs of each other, whatever the server says
// (stale=true or a new nonce every time).
constexpr int kMaxAuthRetries = HALYN_UA_MAX_AUTH_RETRIES;
constexpr int kAuthMemoryMs = HALYN_UA_AUTH_MEMORY_S * 1000;

struct Credential {
    std::string user;
    std::string userid;
    std::string passwd;
    std::string ha1;
    std::string realm;
};

enum class DigestAlgorithm { Md5, Sha256 };

std::string Md5Hex(const std::string &data);
std::string Sha256Hex(const std::string &data);
std::string DigestHash(DigestAlgorithm alg, const std::string &data);
// Digest (RFC 2617 with qop=auth, and the RFC 2069 form without qop), MD5.
std::string DigestResponse(const std::string &ha1, const std::string &nonce, const std::string &nc,
                           const std::string &cnonce, const std::string &qop, const std::string &method,
                           const std::string &uri);
std::string DigestResponse(DigestAlgorithm alg, const std::string &ha1, const std::string &nonce, const std::string &nc,
                           const std::string &cnonce, const std::string &qop, const std::string &method,
                           const std::string &uri);
std::string DigestHa1(const std::string &user, const std::string &realm, const std::string &password);
std::string DigestHa1(DigestAlgorithm alg, const std::string &user, const std::string &realm,
                      const std::string &password);

struct Authenticator;

// The challenges one request meets across its retries (eXosip_automatic_action):
// each is answered once, again only when it calls our nonce stale or names
// a realm not answered since the round began.
struct ChallengeRound {
    bool retryDue = false;
    std::set<std::string> answeredRealms;  // lower case, unquoted
    MessagePtr challenge;                  // the last 401/407 kept

    void NewRound() { answeredRealms.clear(); }
    // A 401/407 came: kept, and is a retry due?
    void Keep(const osip_message_t *response);
    bool Due() const { return retryDue && challenge != nullptr; }
    // The retry of request for the kept challenge: a copy with the old
    // credentials replaced by our answer, the round moved on; null when we
    // hold none for it. Either way no retry is due any more.
    MessagePtr Retry(Authenticator &auth, const osip_message_t *request);

private:
    void Challenged(const osip_message_t *response);
    void Answering(const osip_message_t *challenge);
};

// A copy of request (application data kept) carrying our answer to
// challenge, its earlier credentials dropped first when dropOld; null when
// we hold no credentials for it or memory runs out.
MessagePtr AnswerInCopy(Authenticator &auth, const osip_message_t *request, const osip_message_t *challenge,
                        bool dropOld);

struct Authenticator {
    std::vector<Credential> credentials;

    int Add(const char *user, const char *userid, const char *passwd, const char *ha1, const char *realm);
    void Clear();
    // Adds an Authorization (401) or Proxy-Authorization (407) answering the
    // challenges of response to request; 0 when one was added.
    int AnswerChallenge(osip_message_t *request, const osip_message_t *response);
    // Forgets retry counts not used for kAuthMemoryMs.
    void Expire(int64_t nowMs);
    // Test seam: a fixed cnonce instead of a random one.
    std::string fixedCnonce;

private:
    struct NonceCount {
        uint32_t count;
        uint64_t lastUse;
    };
    struct Retries {
        int count;
        int64_t lastMs;
    };
    uint32_t NextCount(const std::string &nonce);
    std::unordered_map<std::string, NonceCount> m_nonces;
    uint64_t m_useClock = 0;
    std::unordered_map<std::string, Retries> m_retries;
};

}  // namespace Ua
}  // namespace HalynZoRed
