// The session transports: an endpoint that sends through the datagram hooks
// on the session's own sockets, and a modifier that protects RTP payloads
// with the process-wide key (AES-128-CTR; key = first 16 bytes of SHA-256 of
// the given bytes; IV = SSRC, timestamp, sequence number, zero counter).
#include <errno.h>
#include <openssl/evp.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "EModelTable.h"
#include "halyn.system/Log.h"
#include "zored.rtpext/rtpext.h"

namespace {

// Largest UDP payload over IPv4.
constexpr size_t kMaxDatagram = 65507;
// Scratch room made at attach; bigger datagrams grow it once.
constexpr size_t kScratchStart = 2048;

struct Hooks {
    void *cookie;
    hn_before_send_hook_t before;
    hn_after_send_hook_t after;
};

// Swapped whole; replaced pairs stay allocated (one per initialisation) so a
// sender still holding one never reads freed memory.
std::atomic<const Hooks *> g_hooks{nullptr};
std::mutex g_hooksLock;
std::vector<std::unique_ptr<const Hooks>> g_allHooks;

// The key: bytes under a lock, a version the hot path reads without it.
std::mutex g_keyLock;
uint8_t g_key[16];
bool g_haveKey = false;
std::atomic<uint64_t> g_keyVersion{1};

struct Endpoint {
    bool isRtp;
    std::vector<uint8_t> flat;     // a chained message made contiguous
    std::vector<uint8_t> scratch;  // prefix + datagram + suffix
};

int EndpointSocket(RtpTransport *t) {
    auto *e = static_cast<Endpoint *>(t->data);
    // Never rtp_session_get_rtp_socket here: it asks the transport, i.e. us.
    return e->isRtp ? t->session->rtp.gs.socket : t->session->rtcp.gs.socket;
}

ortp_socket_t EndpointGetSocket(RtpTransport *t) { return EndpointSocket(t); }

int EndpointSendTo(RtpTransport *t, mblk_t *msg, int flags, const struct sockaddr *to, socklen_t tolen) {
    auto *e = static_cast<Endpoint *>(t->data);
    const Hooks *hooks = g_hooks.load(std::memory_order_acquire);
    if (hooks == nullptr) {
        // oRTP's own send: no copy, chained blocks go out with sendmsg.
        return rtp_session_sendto(t->session, e->isRtp, msg, flags, to, tolen);
    }
    const int kind = e->isRtp ? RTPEXT_KIND_RTP : RTPEXT_KIND_RTCP;
    const uint8_t *data = msg->b_rptr;
    size_t length = static_cast<size_t>(msg->b_wptr - msg->b_rptr);
    if (msg->b_cont != nullptr) {
        length = static_cast<size_t>(msgdsize(msg));
        if (length > kMaxDatagram) return -1;
        e->flat.resize(length);
        size_t at = 0;
        for (const mblk_t *b = msg; b != nullptr; b = b->b_cont) {
            size_t n = static_cast<size_t>(b->b_wptr - b->b_rptr);
            std::memcpy(e->flat.data() + at, b->b_rptr, n);
            at += n;
        }
        data = e->flat.data();
    }
    void *prefix = nullptr;
    void *suffix = nullptr;
    int32_t prefixLength = 0;
    int32_t suffixLength = 0;
    if (hooks->before != nullptr) {
        hooks->before(hooks->cookie, kind, data, static_cast<int32_t>(length), &prefix, &prefixLength, &suffix,
                      &suffixLength);
    }
    const size_t p = (prefix != nullptr && prefixLength > 0) ? static_cast<size_t>(prefixLength) : 0;
    const size_t s = (suffix != nullptr && suffixLength > 0) ? static_cast<size_t>(suffixLength) : 0;
    const uint8_t *out = data;
    size_t outLength = length;
    int result;
    if (p + length + s > kMaxDatagram) {
        errno = EMSGSIZE;
        result = -1;
    } else {
        if (p != 0 || s != 0) {
            outLength = p + length + s;
            e->scratch.resize(outLength);
            uint8_t *w = e->scratch.data();
            if (p != 0) std::memcpy(w, prefix, p);
            std::memmove(w + p, data, length);
            if (s != 0) std::memcpy(w + p + length, suffix, s);
            out = w;
        }
        ssize_t n;
        do {
            n = sendto(EndpointSocket(t), out, outLength, flags | MSG_NOSIGNAL, to, tolen);
        } while (n < 0 && errno == EINTR);
        result = static_cast<int>(n);
    }
    if (hooks->after != nullptr) {
        int saved = errno;
        hooks->after(hooks->cookie, kind, out, static_cast<int32_t>(outLength), prefix, prefixLength, suffix,
                     suffixLength, result);
        errno = saved;
    }
    return result;
}

int EndpointRecvFrom(RtpTransport *t, mblk_t *msg, int flags, struct sockaddr *from, socklen_t *fromlen) {
    auto *e = static_cast<Endpoint *>(t->data);
    return rtp_session_recvfrom(t->session, e->isRtp, msg, flags, from, fromlen);
}

void EndpointClose(RtpTransport *) {}

void EndpointDestroy(RtpTransport *t) {
    auto *e = static_cast<Endpoint *>(t->data);
    if (e != nullptr && e->isRtp && t->session != nullptr) RtpExt::EModelErase(t->session);
    delete e;
    delete t;
}

RtpTransport *NewEndpoint(RtpSession *session, bool isRtp) {
    auto *e = new (std::nothrow) Endpoint{isRtp, {}, {}};
    auto *t = new (std::nothrow) RtpTransport;
    if (e == nullptr || t == nullptr) {
        delete e;
        delete t;
        return nullptr;
    }
    try {
        e->scratch.reserve(kScratchStart);
        e->flat.reserve(kScratchStart);
    } catch (const std::bad_alloc &) {
        delete e;
        delete t;
        return nullptr;
    }
    std::memset(t, 0, sizeof *t);
    t->data = e;
    t->session = session;
    t->t_getsocket = EndpointGetSocket;
    t->t_sendto = EndpointSendTo;
    t->t_recvfrom = EndpointRecvFrom;
    t->t_close = EndpointClose;
    t->t_destroy = EndpointDestroy;
    return t;
}

// One direction's cipher state, re-keyed when the key's version moves.
struct Cipher {
    EVP_CIPHER_CTX *ctx = nullptr;
    uint64_t version = 0;
    bool keyed = false;

    bool Ready() {
        const uint64_t now = g_keyVersion.load(std::memory_order_acquire);
        if (now == version) return keyed;
        uint8_t key[16];
        bool have;
        {
            std::lock_guard<std::mutex> hold(g_keyLock);
            have = g_haveKey;
            std::memcpy(key, g_key, sizeof key);
        }
        version = now;
        keyed = have && ctx != nullptr && EVP_EncryptInit_ex(ctx, EVP_aes_128_ctr(), nullptr, key, nullptr) == 1;
        OPENSSL_cleanse(key, sizeof key);
        return keyed;
    }
};

struct Protection {
    Cipher send;
    Cipher receive;
};

uint8_t ByteAt(const mblk_t *m, size_t i) {
    for (; m != nullptr; m = m->b_cont) {
        size_t n = static_cast<size_t>(m->b_wptr - m->b_rptr);
        if (i < n) return m->b_rptr[i];
        i -= n;
    }
    return 0;
}

// XORs the key stream over everything after the RTP header, in place, across
// the message's blocks. Datagrams that are not RTP version 2 pass untouched.
int Protect(Cipher &cipher, mblk_t *msg) {
    const size_t size = static_cast<size_t>(msgdsize(msg));
    if (!cipher.Ready() || size < 12 || (ByteAt(msg, 0) >> 6) != 2) return static_cast<int>(size);
    size_t header = 12 + 4 * static_cast<size_t>(ByteAt(msg, 0) & 0x0F);
    if ((ByteAt(msg, 0) & 0x10) && size >= header + 4) {
        header += 4 + 4 * ((static_cast<size_t>(ByteAt(msg, header + 2)) << 8) | ByteAt(msg, header + 3));
    }
    if (header >= size) return static_cast<int>(size);
    uint8_t iv[16] = {0};
    for (int i = 0; i < 4; ++i) iv[i] = ByteAt(msg, 8 + static_cast<size_t>(i));      // SSRC
    for (int i = 0; i < 4; ++i) iv[4 + i] = ByteAt(msg, 4 + static_cast<size_t>(i));  // timestamp
    iv[8] = ByteAt(msg, 2);                                                           // sequence number
    iv[9] = ByteAt(msg, 3);
    if (EVP_EncryptInit_ex(cipher.ctx, nullptr, nullptr, nullptr, iv) != 1) return static_cast<int>(size);
    size_t skip = header;
    for (mblk_t *b = msg; b != nullptr; b = b->b_cont) {
        size_t n = static_cast<size_t>(b->b_wptr - b->b_rptr);
        if (skip >= n) {
            skip -= n;
            continue;
        }
        int outLen = 0;
        // CTR works in place on any length.
        EVP_EncryptUpdate(cipher.ctx, b->b_rptr + skip, &outLen, b->b_rptr + skip, static_cast<int>(n - skip));
        skip = 0;
    }
    return static_cast<int>(size);
}

int ProtectOnSend(RtpTransportModifier *m, mblk_t *msg) {
    return Protect(static_cast<Protection *>(m->data)->send, msg);
}
int ProtectOnReceive(RtpTransportModifier *m, mblk_t *msg) {
    return Protect(static_cast<Protection *>(m->data)->receive, msg);
}

void ProtectionDestroy(RtpTransportModifier *m) {
    auto *p = static_cast<Protection *>(m->data);
    if (p != nullptr) {
        EVP_CIPHER_CTX_free(p->send.ctx);
        EVP_CIPHER_CTX_free(p->receive.ctx);
        delete p;
    }
    delete m;
}

RtpTransportModifier *NewProtection() {
    auto *p = new (std::nothrow) Protection;
    auto *m = new (std::nothrow) RtpTransportModifier;
    if (p == nullptr || m == nullptr) {
        delete p;
        delete m;
        return nullptr;
    }
    p->send.ctx = EVP_CIPHER_CTX_new();
    p->receive.ctx = EVP_CIPHER_CTX_new();
    std::memset(m, 0, sizeof *m);
    m->data = p;
    m->t_process_on_send = ProtectOnSend;
    m->t_process_on_receive = ProtectOnReceive;
    m->t_destroy = ProtectionDestroy;
    if (p->send.ctx == nullptr || p->receive.ctx == nullptr) {
        ProtectionDestroy(m);
        return nullptr;
    }
    return m;
}

}  // namespace

extern "C" {

void ortp_use_udp_frame_callbacks(void *cookie, hn_before_send_hook_t before, hn_after_send_hook_t after) {
    const Hooks *next = nullptr;
    std::lock_guard<std::mutex> hold(g_hooksLock);
    if (before != nullptr || after != nullptr) {
        try {
            std::unique_ptr<const Hooks> pair(new Hooks{cookie, before, after});
            g_allHooks.push_back(std::move(pair));
        } catch (const std::bad_alloc &) {
            return;
        }
        next = g_allHooks.back().get();
    }
    g_hooks.store(next, std::memory_order_release);
}

int ortp_set_rtp_key(const void *key, int length) {
    HN_TRACE_ENTRY(HalynSystem::LogTrcSet, HN_NAMED_ARG("key", "********"), HN_ARG(length));
    if (length < 0) return -1;
    const bool on = key != nullptr && length > 0;
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    if (on && EVP_Digest(key, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr) != 1) {
        return -1;
    }
    {
        std::lock_guard<std::mutex> hold(g_keyLock);
        g_haveKey = on;
        if (on)
            std::memcpy(g_key, digest, sizeof g_key);
        else
            OPENSSL_cleanse(g_key, sizeof g_key);
        g_keyVersion.fetch_add(1, std::memory_order_acq_rel);
    }
    OPENSSL_cleanse(digest, sizeof digest);
    return 0;
}

int rtpext_attach_session(RtpSession *session) {
    if (session == nullptr) return -1;
    RtpTransport *rtp = nullptr;
    RtpTransport *rtcp = nullptr;
    rtp_session_get_transports(session, &rtp, &rtcp);
    if (rtp == nullptr || rtcp == nullptr) return -1;
    // A second attach would stack a second cipher, which undoes the first.
    RtpTransport *current = meta_rtp_transport_get_endpoint(rtp);
    if (current != nullptr && current->t_sendto == EndpointSendTo) return 0;
    RtpTransport *rtpEnd = NewEndpoint(session, true);
    RtpTransport *rtcpEnd = NewEndpoint(session, false);
    RtpTransportModifier *protection = NewProtection();
    if (rtpEnd == nullptr || rtcpEnd == nullptr || protection == nullptr) {
        if (rtpEnd != nullptr) rtpEnd->t_destroy(rtpEnd);
        if (rtcpEnd != nullptr) rtcpEnd->t_destroy(rtcpEnd);
        if (protection != nullptr) protection->t_destroy(protection);
        return -1;
    }
    RtpExt::EModelReset(session, -1);
    meta_rtp_transport_set_endpoint(rtp, rtpEnd);
    meta_rtp_transport_set_endpoint(rtcp, rtcpEnd);
    meta_rtp_transport_append_modifier(rtp, protection);
    return 0;
}

}  // extern "C"
