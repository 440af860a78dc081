// The SDP of calls: the offer of an outgoing INVITE, the two answer
// writers, and the helpers that read and rewrite parsed SDP. Texts are
// written line by line into bounded buffers; a text that would pass its
// bound fails the writer instead of being cut (a cut SDP is a wrong one).
#include "zored.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <strings.h>

#include "ZoredInternal.h"

using HalynZoRed::Glue::CopyText;

namespace {

// Bounds of the written texts (characters, without the final zero).
constexpr size_t kSdpMax = 4095;
constexpr size_t kAttributeBlockMax = 2047;
constexpr size_t kPayloadListMax = 127;
constexpr size_t kLineMax = 255;
constexpr size_t kRtpmapMax = 63;
constexpr size_t kLocalAddressMax = 127;
constexpr size_t kConnectionAddressMax = 49;

// Appends into caller memory; the first overflow sticks and leaves the text
// as it was before that append.
class Text {
public:
    Text(char *buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {
        if (m_capacity > 0) {
            m_length = strnlen(m_buffer, m_capacity);
            if (m_length == m_capacity) {
                m_failed = true;
            }
        } else {
            m_failed = true;
        }
    }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;

    void Add(const char *s) { Add(s, s != nullptr ? std::strlen(s) : 0); }
    void Add(const char *s, size_t n) {
        if (m_failed) {
            return;
        }
        if (m_length + n >= m_capacity) {
            m_failed = true;
            return;
        }
        if (n > 0) {
            std::memcpy(m_buffer + m_length, s, n);
        }
        m_length += n;
        m_buffer[m_length] = '\0';
    }
    // One formatted line of at most kLineMax characters.
    void Line(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        char line[kLineMax + 1];
        va_list args;
        va_start(args, format);
        int n = vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n < 0 || static_cast<size_t>(n) > kLineMax) {
            m_failed = true;
            return;
        }
        Add(line, static_cast<size_t>(n));
    }
    void Add(const Text &other) { Add(other.m_buffer, other.m_length); }
    bool Failed() const { return m_failed; }
    size_t Length() const { return m_length; }
    const char *Str() const { return m_buffer; }
    // Drops one trailing blank.
    void TrimBlank() {
        if (!m_failed && m_length > 0 && m_buffer[m_length - 1] == ' ') {
            m_buffer[--m_length] = '\0';
        }
    }

private:
    char *m_buffer;
    size_t m_capacity;
    size_t m_length = 0;
    bool m_failed = false;
};

// A fixed buffer with its text.
template <size_t Max>
struct Buffer {
    char bytes[Max + 1] = "";
    Text text{bytes, sizeof bytes};
};

bool Same(const char *a, const char *b) { return a != nullptr && b != nullptr && strcasecmp(a, b) == 0; }

int ListSize(const osip_list_t *list) { return osip_list_size(list) > 0 ? osip_list_size(list) : 0; }

sdp_attribute_t *AttributeAt(const osip_list_t *list, int i) {
    return static_cast<sdp_attribute_t *>(osip_list_get(list, i));
}

// The first direction attribute of a list: its index in kDirections, or -1.
const char *const kDirections[] = {"sendonly", "recvonly", "sendrecv"};
int FirstDirection(const osip_list_t *attributes) {
    for (int i = 0; i < ListSize(attributes); ++i) {
        sdp_attribute_t *a = AttributeAt(attributes, i);
        for (int d = 0; d < 3 && a != nullptr && a->a_att_field != nullptr; ++d) {
            if (std::strcmp(a->a_att_field, kDirections[d]) == 0) {
                return d;
            }
        }
    }
    return -1;
}

void AddMirroredDirection(Text &t, const osip_list_t *attributes) {
    static const char *const kMirror[] = {"a=recvonly\r\n", "a=sendonly\r\n", "a=sendrecv\r\n"};
    int d = FirstDirection(attributes);
    if (d >= 0) {
        t.Add(kMirror[d]);
    }
}

// Appends what a helper writes to caller memory of size bytes: all or nothing.
template <typename Write>
int AppendTo(char *text, size_t size, Write write) {
    if (text == nullptr || size == 0) {
        return -1;
    }
    size_t before = strnlen(text, size);
    if (before == size) {
        return -1;
    }
    Text t(text, size);
    write(t);
    if (t.Failed()) {
        text[before] = '\0';
        return -1;
    }
    return 0;
}

void AddFmtpOptions(Text &t, sdp_media_t *media, int payload) {
    if (media == nullptr) {
        return;
    }
    char prefix[16];
    int n = snprintf(prefix, sizeof prefix, "%d ", payload);
    for (int i = 0; i < ListSize(&media->a_attributes); ++i) {
        sdp_attribute_t *a = AttributeAt(&media->a_attributes, i);
        if (a != nullptr && Same(a->a_att_field, "fmtp") && a->a_att_value != nullptr &&
            strncasecmp(a->a_att_value, prefix, static_cast<size_t>(n)) == 0) {
            t.Add("a=");
            t.Add(a->a_att_field);
            t.Add(":");
            t.Add(a->a_att_value);
            t.Add("\r\n");
        }
    }
}

void AddPtimeOptions(Text &t, sdp_media_t *media) {
    if (media == nullptr) {
        return;
    }
    for (int i = 0; i < ListSize(&media->a_attributes); ++i) {
        sdp_attribute_t *a = AttributeAt(&media->a_attributes, i);
        if (a != nullptr && Same(a->a_att_field, "ptime")) {
            t.Add("a=");
            t.Add(a->a_att_field);
            t.Add(":");
            t.Add(a->a_att_value != nullptr ? a->a_att_value : "");
            t.Add("\r\n");
        }
    }
}

// The entry of name among the first five, when enabled.
am_codec_t *Enabled(const char *name) {
    int i = _am_codec_get_definition(name);
    return i >= 0 && palometc.codecs[i].enabled > 0 ? &palometc.codecs[i] : nullptr;
}

// VEVAVOZUD's first sub-type: Siren14, else Siren7, else PCMU.
int FirstSubType(uint32_t mask) { return (mask & 4u) != 0 ? 1 : (mask & 2u) != 0 ? 8 : 5; }

// iLBC's mode for packet time ptime: 20 or 30 ms frames; without a packet
// time an unset mode becomes 20 in offers and 30 in answers.
int IlbcMode(int ptime, int mode, bool offer) {
    if (ptime <= 0) {
        return mode < 1 ? (offer ? 20 : 30) : mode;
    }
    if (mode <= 0 || ptime % mode != 0) {
        return ptime % 20 == 0 ? 20 : 30;
    }
    return mode;
}

int LimitSpeexMode(int mode) { return mode > 6 ? 6 : mode < 1 ? 0 : mode; }

// The candidate lines: local ones with their port, STUN ones with their
// mapped port.
void AddCandidates(Text &t, const am_call_t *call) {
    if (call == nullptr) {
        return;
    }
    for (int i = 0; i < AM_CANDIDATE_COUNT && call->local_candidates[i].address[0] != '\0'; ++i) {
        const am_candidate_t &c = call->local_candidates[i];
        t.Line("a=candidate %s %i %s UDP %1.1f %s %i\r\n", c.user, 1, c.password, static_cast<double>(c.priority),
               c.address, c.port);
    }
    for (int i = 0; i < AM_CANDIDATE_COUNT && call->stun_candidates[i].address[0] != '\0'; ++i) {
        const am_candidate_t &c = call->stun_candidates[i];
        t.Line("a=candidate %s %i %s UDP %1.1f %s %i\r\n", c.user, 1, c.password, static_cast<double>(c.priority),
               c.address, c.mapped_port);
    }
}

bool WithCandidates() { return palometc.use_mapped_address != 0 && palometc.sip_mapped_address[0] != '\0'; }

// The RTP port SDP announces: the STUN-mapped one when the NAT needs it.
int AnnouncedPort(const am_call_t *call) {
    if (call == nullptr) {
        return 0;
    }
    const am_candidate_t &first = call->stun_candidates[0];
    if (palometc.network.mapped_port_in_sdp != 0 && first.mapped_port >= 1024) {
        return first.mapped_port;
    }
    return first.port;
}

const char *SetupValue() { return palometc.network.setup_both != 0 ? "both" : "passive"; }

// The agent's guess of the local address costs a socket and a route
// look-up (about 12 us, several times the whole writer); a guess younger
// than a second serves every SDP written meanwhile.
constexpr int64_t kLocalGuessMs = 1000;
std::mutex g_guessLock;
char g_guess[kLocalAddressMax + 1] = "";
int64_t g_guessUntilMs = 0;
uint64_t g_guessGeneration = 0;

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void LocalAddress(char (&local)[kLocalAddressMax + 1]) {
    int64_t now = MonotonicMs();
    uint64_t generation;
    {
        std::lock_guard<std::mutex> hold(g_guessLock);
        if (now < g_guessUntilMs && g_guess[0] != '\0') {
            std::memcpy(local, g_guess, sizeof local);
            return;
        }
        generation = g_guessGeneration;
    }
    eXosip_guess_localip(AF_INET, local, sizeof local);
    std::lock_guard<std::mutex> hold(g_guessLock);
    if (generation == g_guessGeneration) {
        std::memcpy(g_guess, local, sizeof g_guess);
        g_guessUntilMs = now + kLocalGuessMs;
    }
}

// Extra lines: each ends in CR LF and holds no other CR or LF.
bool ExtraLinesValid(const char *extra) {
    if (extra == nullptr || extra[0] == '\0') {
        return true;
    }
    size_t n = std::strlen(extra);
    if (n < 2 || extra[n - 2] != '\r' || extra[n - 1] != '\n') {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (extra[i] == '\r' && (i + 1 >= n || extra[i + 1] != '\n')) {
            return false;
        }
        if (extra[i] == '\n' && (i == 0 || extra[i - 1] != '\r')) {
            return false;
        }
    }
    return true;
}

// "<payload> <name>/<rest>" of an rtpmap value of at most 63 characters.
struct Rtpmap {
    char payload[kRtpmapMax + 1] = "";
    char name[kRtpmapMax + 1] = "";
    char rest[kRtpmapMax + 1] = "";
};
bool SplitRtpmap(const char *value, Rtpmap &out) {
    if (value == nullptr || std::strlen(value) > kRtpmapMax) {
        return false;
    }
    const char *blank = std::strchr(value, ' ');
    if (blank == nullptr) {
        return false;
    }
    CopyText(out.payload, sizeof out.payload, std::string(value, static_cast<size_t>(blank - value)).c_str());
    const char *name = blank;
    while (*name == ' ') {
        ++name;
    }
    const char *slash = std::strchr(name, '/');
    if (slash == nullptr) {
        return false;
    }
    CopyText(out.name, sizeof out.name, std::string(name, static_cast<size_t>(slash - name)).c_str());
    CopyText(out.rest, sizeof out.rest, slash);
    return out.payload[0] != '\0' && out.name[0] != '\0';
}

// "<payload> <key>=<value>" of an fmtp value; key and value may be empty.
struct Fmtp {
    std::string payload, key, fromEquals, value;
};
bool SplitFmtp(const sdp_attribute_t *a, Fmtp &out) {
    if (a == nullptr || !Same(a->a_att_field, "fmtp") || a->a_att_value == nullptr) {
        return false;
    }
    std::string v = a->a_att_value;
    size_t blank = v.find(' ');
    out.payload = v.substr(0, blank);
    std::string params = blank == std::string::npos ? std::string() : v.substr(blank + 1);
    size_t start = params.find_first_not_of(' ');
    params = start == std::string::npos ? std::string() : params.substr(start);
    size_t eq = params.find('=');
    out.key = params.substr(0, eq);
    out.fromEquals = eq == std::string::npos ? std::string() : params.substr(eq);
    out.value = eq == std::string::npos ? std::string() : params.substr(eq + 1);
    return true;
}

// The payloads one audio stream of an offer accepts, with their lines.
struct Accepted {
    Buffer<kPayloadListMax> payloads;
    Buffer<kAttributeBlockMax> block;
    int ilbc = -1, speex = -1, telephoneEvent = -1;
    bool any = false;
};

// One offered payload's walk over the stream's attributes: named once an
// rtpmap of it names a codec we know, accepted once one of them is taken
// (later rtpmaps of the same payload are passed over).
struct PayloadWalk {
    const char *payload;
    Accepted &out;
    bool named = false;
    bool accepted = false;

    void Accept() {
        out.payloads.text.Add(payload);
        out.payloads.text.Add(" ");
        accepted = true;
        out.any = true;
    }
};

// "a=hn_payload_hdr_ver:2": written once per stream, whichever payload meets it.
bool IsHeaderVersion2(const sdp_attribute_t *a) {
    return std::strcmp(a->a_att_field, "hn_payload_hdr_ver") == 0 && a->a_att_value != nullptr &&
           std::strcmp(a->a_att_value, "2") == 0;
}

// The codecs without parameters of their own; false when the rtpmap names
// none of them.
bool AcceptPlain(const Rtpmap &r, PayloadWalk &w) {
    static const char *const kPlain[] = {"PCMU", "PCMA", "g729", "g723", "GSM"};
    bool plain = false;
    for (const char *name : kPlain) {
        if (Same(r.name, name)) {
            plain = true;
            w.named = true;
            if (Enabled(name) != nullptr) {
                w.Accept();
                w.out.block.text.Line("a=rtpmap:%s %s%s\r\n", w.payload, name, r.rest);
            }
        }
    }
    return plain;
}

void AcceptIlbc(const Rtpmap &r, PayloadWalk &w) {
    w.named = true;
    if (am_codec_t *c = Enabled("iLBC")) {
        w.Accept();
        w.out.block.text.Line("a=rtpmap:%s iLBC%s\r\n", w.payload, r.rest);
        c->available_codecs = static_cast<uint32_t>(
            IlbcMode(palometc.codec_attributes.ptime, static_cast<int32_t>(c->available_codecs), false));
        w.out.ilbc = std::atoi(w.payload);
    }
}

void AcceptSpeex(const Rtpmap &r, PayloadWalk &w) {
    w.named = true;
    if (am_codec_t *c = Enabled("speex")) {
        w.Accept();
        w.out.block.text.Line("a=rtpmap:%s speex%s\r\n", w.payload, r.rest);
        c->available_codecs = static_cast<uint32_t>(LimitSpeexMode(static_cast<int32_t>(c->available_codecs)));
        w.out.speex = std::atoi(w.payload);
    }
}

void AcceptTelephoneEvent(const Rtpmap &r, PayloadWalk &w) {
    w.named = true;
    w.Accept();
    w.out.block.text.Line("a=rtpmap:%s telephone-event%s\r\n", w.payload, r.rest);
    w.out.telephoneEvent = std::atoi(w.payload);
}

// The next attribute is this payload's fmtp, examined here only: i steps
// over it.
void AcceptSiren(const osip_list_t *attributes, int &i, const Rtpmap &r, bool fromMessage, PayloadWalk &w) {
    w.named = true;
    Fmtp f;
    bool haveFmtp = i + 1 < ListSize(attributes) && SplitFmtp(AttributeAt(attributes, i + 1), f);
    if (haveFmtp) {
        ++i;
    }
    bool bitrate = haveFmtp && Same(f.payload.c_str(), w.payload) && f.key == "bitrate" &&
                   (fromMessage ? f.value == "32000" : f.fromEquals.find("32000") != std::string::npos);
    if (bitrate && Enabled("SIREN14-3D") != nullptr) {
        w.Accept();
        w.out.block.text.Line("a=rtpmap:%s %s%s\r\n", w.payload, r.name, r.rest);
        w.out.block.text.Line("a=fmtp:%s bitrate=32000\r\n", w.payload);
    }
}

// The same fmtp rule; a message asks for the bit rate, a call for our first
// sub-type.
void AcceptVevavozud(const osip_list_t *attributes, int &i, const Rtpmap &r, bool fromMessage, PayloadWalk &w) {
    w.named = true;
    Fmtp f;
    sdp_attribute_t *next = i + 1 < ListSize(attributes) ? AttributeAt(attributes, i + 1) : nullptr;
    bool haveFmtp = SplitFmtp(next, f);
    if (haveFmtp) {
        ++i;
    }
    am_codec_t *c = Enabled("VEVAVOZUD");
    if (!haveFmtp || c == nullptr || !Same(f.payload.c_str(), w.payload)) {
        return;
    }
    if (fromMessage) {
        if (f.key == "bitrate" && f.fromEquals.find("32000") != std::string::npos) {
            w.Accept();
            w.out.block.text.Line("a=rtpmap:%s %s%s\r\n", w.payload, r.name, r.rest);
            w.out.block.text.Line("a=fmtp:%s bitrate=32000\r\n", w.payload);
        }
    } else {
        char subTypes[32];
        snprintf(subTypes, sizeof subTypes, ";sub-types=%d,7", FirstSubType(c->available_codecs));
        if (std::strstr(next->a_att_value, subTypes) != nullptr) {
            w.Accept();
            w.out.block.text.Line("a=rtpmap:%s VEVAVOZUD/32000\r\n", w.payload);
            w.out.block.text.Line("a=fmtp:%s\r\n", next->a_att_value);
        }
    }
}

// One rtpmap of the payload, by the codec it names (unknown names leave the
// payload unnamed).
void AcceptRtpmap(const osip_list_t *attributes, int &i, const Rtpmap &r, bool fromMessage, PayloadWalk &w) {
    if (AcceptPlain(r, w)) {
        return;
    }
    if (Same(r.name, "iLBC")) {
        AcceptIlbc(r, w);
    } else if (Same(r.name, "speex")) {
        AcceptSpeex(r, w);
    } else if (Same(r.name, "telephone-event")) {
        AcceptTelephoneEvent(r, w);
    } else if (Same(r.name, "SIREN14-3D") && Same(r.rest, "/32000")) {
        AcceptSiren(attributes, i, r, fromMessage, w);
    } else if (Same(r.name, "VEVAVOZUD")) {
        AcceptVevavozud(attributes, i, r, fromMessage, w);
    }
}

// A payload no rtpmap named: its static number, for the codecs that have one.
void AcceptStatic(PayloadWalk &w) {
    static const struct {
        const char *payload, *codec, *line;
    } kStatic[] = {
        {"0", "PCMU", "a=rtpmap:0 PCMU/8000\r\n"},   {"8", "PCMA", "a=rtpmap:8 PCMA/8000\r\n"},
        {"18", "g729", "a=rtpmap:18 G729/8000\r\n"}, {"4", "g723", "a=rtpmap:4 G723/8000\r\n"},
        {"3", "GSM", "a=rtpmap:3 GSM/8000\r\n"},
    };
    for (const auto &s : kStatic) {
        if (std::strcmp(w.payload, s.payload) == 0 && Enabled(s.codec) != nullptr) {
            w.Accept();
            w.out.block.text.Add(s.line);
        }
    }
}

// Each offered payload in turn against every attribute of the stream.
void AcceptPayloads(sdp_media_t *media, bool fromMessage, Accepted &out) {
    bool headerVersion = false;
    const osip_list_t *attributes = &media->a_attributes;
    for (int p = 0; p < ListSize(&media->m_payloads); ++p) {
        const char *payload = static_cast<const char *>(osip_list_get(&media->m_payloads, p));
        if (payload == nullptr) {
            continue;
        }
        PayloadWalk walk{payload, out};
        for (int i = 0; i < ListSize(attributes); ++i) {
            sdp_attribute_t *a = AttributeAt(attributes, i);
            if (a == nullptr || a->a_att_field == nullptr) {
                continue;
            }
            if (IsHeaderVersion2(a)) {
                if (!headerVersion) {
                    out.block.text.Add("a=hn_payload_hdr_ver:2\r\n");
                    headerVersion = true;
                }
                continue;
            }
            Rtpmap r;
            if (std::strcmp(a->a_att_field, "rtpmap") != 0 || !SplitRtpmap(a->a_att_value, r) ||
                !Same(r.payload, payload) || walk.accepted) {
                continue;
            }
            AcceptRtpmap(attributes, i, r, fromMessage, walk);
        }
        if (!walk.named) {
            AcceptStatic(walk);
        }
    }
}

// Both answer writers: the answer to offer as text, or -1.
int WriteAnswer(am_call_t *call, sdp_message_t *offer, bool fromMessage, Text &t) {
    char remoteAddress[kConnectionAddressMax + 1] = "";
    int remotePort = 0;
    if (_calls_get_ip_port(offer, remoteAddress, sizeof remoteAddress, &remotePort) != 0) {
        return -1;
    }
    char local[kLocalAddressMax + 1] = "0.0.0.0";
    if (remotePort != 0) {
        LocalAddress(local);
    }
    const char *connection = palometc.sip_mapped_address[0] != '\0' && palometc.network.mapped_address_in_sdp != 0
                                 ? palometc.sip_mapped_address
                                 : local;
    t.Line("v=0\r\no=palometc 0 0 IN IP4 %s\r\ns=-\r\nc=IN IP4 %s\r\nt=0 0\r\n", local, connection);
    AddMirroredDirection(t, &offer->a_attributes);
    for (int m = 0; m < ListSize(&offer->m_medias); ++m) {
        auto *media = static_cast<sdp_media_t *>(osip_list_get(&offer->m_medias, m));
        if (media == nullptr) {
            continue;
        }
        const char *name = media->m_media != nullptr ? media->m_media : "";
        const char *protocol = media->m_proto != nullptr ? media->m_proto : "";
        if (!Same(name, "audio")) {
            // Refused with port 0; the answer keeps one stream per offered one.
            const char *first = static_cast<const char *>(osip_list_get(&media->m_payloads, 0));
            t.Line("m=%s 0 %s %s\r\n", name, protocol, first != nullptr ? first : "0");
            continue;
        }
        Accepted accepted;
        AcceptPayloads(media, fromMessage, accepted);
        if (!accepted.any || accepted.payloads.text.Failed() || accepted.block.text.Failed()) {
            return -1;
        }
        accepted.payloads.text.TrimBlank();
        char port[16];
        snprintf(port, sizeof port, "%d", AnnouncedPort(call));
        t.Add("m=");
        t.Add(name);
        t.Add(" ");
        t.Add(port);
        if (fromMessage) {
            t.Add(" RTP/AVP ");
        } else {
            t.Add(" ");
            t.Add(protocol);
            t.Add(" ");
        }
        t.Add(accepted.payloads.text);
        t.Add("\r\n");
        if (palometc.codec_attributes.bandwidth > 0) {
            t.Line("b=AS:%i\r\n", palometc.codec_attributes.bandwidth);
        }
        t.Add(accepted.block.text);
        t.Line("a=setup:%s\r\n", SetupValue());
        AddMirroredDirection(t, &media->a_attributes);
        for (int payload : {accepted.ilbc, accepted.speex, accepted.telephoneEvent}) {
            if (payload > 0) {
                AddFmtpOptions(t, media, payload);
            }
        }
        if (WithCandidates()) {
            AddCandidates(t, call);
        }
        AddPtimeOptions(t, media);
    }
    return t.Failed() ? -1 : 0;
}

int SetSdpBody(osip_message_t *message, const Text &t) {
    if (osip_message_set_body(message, t.Str(), t.Length()) != 0) {
        return -1;
    }
    osip_message_set_content_type(message, "application/sdp");
    return 0;
}

// Renames every direction attribute of a list found in from to to;
// true when the list had any direction attribute.
bool RenameDirections(osip_list_t *attributes, const char *const *from, int count, const char *to) {
    bool any = false;
    for (int i = 0; i < ListSize(attributes); ++i) {
        sdp_attribute_t *a = AttributeAt(attributes, i);
        if (a == nullptr || a->a_att_field == nullptr) {
            continue;
        }
        for (const char *d : kDirections) {
            any = any || std::strcmp(a->a_att_field, d) == 0;
        }
        for (int f = 0; f < count; ++f) {
            if (std::strcmp(a->a_att_field, from[f]) == 0) {
                osip_free(a->a_att_field);
                a->a_att_field = osip_strdup(to);
                break;
            }
        }
    }
    return any;
}

void RenameEverywhere(sdp_message_t *sdp, const char *const *from, int count, const char *to, bool *any) {
    bool found = RenameDirections(&sdp->a_attributes, from, count, to);
    for (int m = 0; m < ListSize(&sdp->m_medias); ++m) {
        auto *media = static_cast<sdp_media_t *>(osip_list_get(&sdp->m_medias, m));
        if (media != nullptr) {
            found = RenameDirections(&media->a_attributes, from, count, to) || found;
        }
    }
    if (any != nullptr) {
        *any = found;
    }
}

sdp_media_t *AudioMedia(sdp_message_t *sdp) { return sdp != nullptr ? eXosip_get_audio_media(sdp) : nullptr; }

}  // namespace

extern "C" {

void am_sdp_forget_local_address(void) {
    std::lock_guard<std::mutex> hold(g_guessLock);
    g_guess[0] = '\0';
    g_guessUntilMs = 0;
    ++g_guessGeneration;
}

int am_sdp_write_offer(am_call_t *call, const char *target, const char *extra_attributes, char *sdp, size_t size) {
    if (sdp == nullptr || size == 0) {
        return -1;
    }
    sdp[0] = '\0';
    if (call == nullptr || !ExtraLinesValid(extra_attributes)) {
        return -1;
    }
    Text t(sdp, size < kSdpMax + 1 ? size : kSdpMax + 1);
    char local[kLocalAddressMax + 1] = "";
    LocalAddress(local);
    const char *mapped = palometc.sip_mapped_address;
    const char *connection =
        mapped[0] != '\0' && (palometc.use_mapped_address != 0 || palometc.network.mapped_address_in_sdp != 0) ? mapped
                                                                                                               : local;
    t.Line("v=0\r\no=zored 0 0 IN IP4 %s\r\ns=-\r\nc=IN IP4 %s\r\nt=0 0\r\n", local, connection);

    Buffer<kPayloadListMax> payloads;
    Buffer<kAttributeBlockMax> block;
    const bool channel = target != nullptr && std::strstr(target, "sip:confctl-") != nullptr;
    for (am_codec_t &c : palometc.codecs) {
        if (c.enabled <= 0 || c.payload_name[0] == '\0') {
            continue;
        }
        char number[16];
        snprintf(number, sizeof number, " %u", c.payload);
        payloads.text.Add(number);
        block.text.Line("a=rtpmap:%u %s/%u\r\n", c.payload, c.payload_name, c.clock_rate);
        if (Same(c.payload_name, "SIREN14-3D")) {
            block.text.Line("a=fmtp:%u bitrate=32000\r\n", c.payload);
            block.text.Add("a=hn_payload_hdr_ver:2\r\n");
        } else if (Same(c.payload_name, "VEVAVOZUD")) {
            block.text.Line("a=fmtp:%u ver=3;mode=%i;sub-types=%i,7;codecs=0x%x\r\n", c.payload, channel ? 3 : 1,
                            FirstSubType(c.available_codecs), c.available_codecs);
        } else if (Same(c.payload_name, "ilbc")) {
            int mode = IlbcMode(palometc.codec_attributes.ptime, static_cast<int32_t>(c.available_codecs), true);
            c.available_codecs = static_cast<uint32_t>(mode);
            block.text.Line("a=fmtp:%u mode=%i\r\n", c.payload, mode);
        } else if (Same(c.payload_name, "speex")) {
            int mode = LimitSpeexMode(static_cast<int32_t>(c.available_codecs));
            c.available_codecs = static_cast<uint32_t>(mode);
            char modeText[16];
            if (mode < 1) {
                CopyText(modeText, "any");
            } else {
                snprintf(modeText, sizeof modeText, "%i", mode);
            }
            block.text.Line("a=fmtp:%u mode=%s%s%s\r\n", c.payload, modeText, c.vbr == 1 ? ";vbr=on" : "",
                            c.cng == 1 ? ";cng=on" : "");
        }
    }
    payloads.text.Add(" 101");
    if (payloads.text.Failed() || block.text.Failed()) {
        sdp[0] = '\0';
        return -1;
    }
    t.Line("m=audio %d %s%s\r\n", AnnouncedPort(call), "RTP/AVP", payloads.bytes);
    if (palometc.codec_attributes.bandwidth > 0) {
        t.Line("b=AS:%i\r\n", palometc.codec_attributes.bandwidth);
    }
    if (WithCandidates()) {
        AddCandidates(t, call);
    }
    t.Add(block.text);
    if (extra_attributes != nullptr) {
        t.Add(extra_attributes);
    }
    t.Line("a=setup:%s\r\n", SetupValue());
    t.Add("a=hn_rtcp:0\r\n");
    if (palometc.codec_attributes.ptime > 0) {
        t.Line("a=ptime:%i\r\n", palometc.codec_attributes.ptime);
    }
    if (t.Failed()) {
        sdp[0] = '\0';
        return -1;
    }
    return static_cast<int>(t.Length());
}

int sdp_complete_200ok(am_call_t *call, osip_message_t *answer) {
    if (call == nullptr || answer == nullptr) {
        return -1;
    }
    sdp_message_t *offer = eXosip_get_remote_sdp(call->did);
    if (offer == nullptr) {
        return -1;
    }
    char bytes[kSdpMax + 1] = "";
    Text t(bytes, sizeof bytes);
    int rc = WriteAnswer(call, offer, false, t);
    sdp_message_free(offer);
    return rc == 0 ? SetSdpBody(answer, t) : -1;
}

int sdp_complete_message(am_call_t *call, sdp_message_t *remote_offer, osip_message_t *message) {
    if (call == nullptr || remote_offer == nullptr || message == nullptr) {
        return -1;
    }
    char bytes[kSdpMax + 1] = "";
    Text t(bytes, sizeof bytes);
    return WriteAnswer(call, remote_offer, true, t) == 0 ? SetSdpBody(message, t) : -1;
}

int strcat_global_attr(char *text, size_t size, sdp_message_t *sdp) {
    if (sdp == nullptr) {
        return -1;
    }
    return AppendTo(text, size, [sdp](Text &t) { AddMirroredDirection(t, &sdp->a_attributes); });
}

int strcat_media_attr(char *text, size_t size, sdp_media_t *media) {
    if (media == nullptr) {
        return -1;
    }
    return AppendTo(text, size, [media](Text &t) { AddMirroredDirection(t, &media->a_attributes); });
}

int strcat_fmtp_option(char *text, size_t size, sdp_media_t *media, int payload) {
    return AppendTo(text, size, [media, payload](Text &t) { AddFmtpOptions(t, media, payload); });
}

int strcat_ptime_option(char *text, size_t size, sdp_media_t *media) {
    return AppendTo(text, size, [media](Text &t) { AddPtimeOptions(t, media); });
}

int _sdp_analyse_attribute(sdp_message_t *sdp, sdp_media_t *media) {
    if (sdp == nullptr || media == nullptr) {
        return -1;
    }
    static const int kResult[] = {1, 2, 0};
    int d = FirstDirection(&media->a_attributes);
    if (d < 0) {
        d = FirstDirection(&sdp->a_attributes);
    }
    return d < 0 ? 0 : kResult[d];
}

int _sdp_analyse_attribute_setup(sdp_message_t *sdp, sdp_media_t *media, char *text, size_t size) {
    for (const osip_list_t *list :
         {media != nullptr ? &media->a_attributes : nullptr, sdp != nullptr ? &sdp->a_attributes : nullptr}) {
        for (int i = 0; list != nullptr && i < ListSize(list); ++i) {
            sdp_attribute_t *a = AttributeAt(list, i);
            if (a != nullptr && a->a_att_field != nullptr && std::strcmp(a->a_att_field, "setup") == 0) {
                if (text != nullptr && size > 0) {
                    CopyText(text, size < 64 ? size : 64, a->a_att_value);
                }
                return 0;
            }
        }
    }
    return -1;
}

int _sdp_hold_call(sdp_message_t *sdp) {
    if (sdp == nullptr) {
        return 0;
    }
    static const char *const kFrom[] = {"recvonly", "sendrecv"};
    bool any = false;
    RenameEverywhere(sdp, kFrom, 2, "sendonly", &any);
    if (!any) {
        sdp_message_a_attribute_add(sdp, -1, osip_strdup("sendonly"), nullptr);
    }
    return 0;
}

int _sdp_off_hold_call(sdp_message_t *sdp) {
    if (sdp == nullptr) {
        return 0;
    }
    static const char *const kFrom[] = {"sendonly", "recvonly"};
    RenameEverywhere(sdp, kFrom, 2, "sendrecv", nullptr);
    return 0;
}

int _sdp_switch_to_codec(sdp_message_t *sdp, const char *codec_name, int lower_bitrate) {
    sdp_media_t *media = AudioMedia(sdp);
    if (codec_name == nullptr || media == nullptr) {
        return 0;
    }
    osip_list_t *attributes = &media->a_attributes;
    if (lower_bitrate != 0) {
        bool ptime = false;
        for (int i = 0; i < ListSize(attributes); ++i) {
            sdp_attribute_t *a = AttributeAt(attributes, i);
            if (a == nullptr || !Same(a->a_att_field, "ptime")) {
                continue;
            }
            ptime = true;
            if (a->a_att_value != nullptr && std::strlen(a->a_att_value) == 2 &&
                std::strcmp(a->a_att_value, "30") != 0) {
                std::memcpy(a->a_att_value, "30", 2);
            }
        }
        if (!ptime) {
            auto *a = static_cast<sdp_attribute_t *>(osip_malloc(sizeof(sdp_attribute_t)));
            if (a != nullptr) {
                a->a_att_field = osip_strdup("ptime");
                a->a_att_value = osip_strdup("30");
                osip_list_add(attributes, a, -1);
            }
        }
        for (int i = 0; i < ListSize(attributes); ++i) {
            sdp_attribute_t *a = AttributeAt(attributes, i);
            if (a == nullptr || !Same(a->a_att_field, "rtpmap") || a->a_att_value == nullptr ||
                std::strstr(a->a_att_value, "speex") == nullptr) {
                continue;
            }
            std::string v = a->a_att_value;
            size_t at = v.find("16000");
            if (at != std::string::npos) {
                v.replace(at, 5, "8000");
                osip_free(a->a_att_value);
                a->a_att_value = osip_strdup(v.c_str());
            }
            break;
        }
    }
    for (int i = 0; i < ListSize(attributes); ++i) {
        sdp_attribute_t *a = AttributeAt(attributes, i);
        Rtpmap r;
        if (a == nullptr || !Same(a->a_att_field, "rtpmap") || !SplitRtpmap(a->a_att_value, r) ||
            !Same(r.name, codec_name)) {
            continue;
        }
        for (int p = 1; p < ListSize(&media->m_payloads); ++p) {
            auto *payload = static_cast<char *>(osip_list_get(&media->m_payloads, p));
            if (payload != nullptr && std::strcmp(payload, r.payload) == 0) {
                osip_list_remove(&media->m_payloads, p);
                osip_list_add(&media->m_payloads, payload, 0);
                return 0;
            }
        }
    }
    return 0;
}

int _sdp_add_video(sdp_message_t *sdp) {
    if (sdp == nullptr) {
        return -1;
    }
    for (int m = 0; m < ListSize(&sdp->m_medias); ++m) {
        auto *media = static_cast<sdp_media_t *>(osip_list_get(&sdp->m_medias, m));
        if (media != nullptr && Same(media->m_media, "video")) {
            return 0;
        }
    }
    if (sdp_message_m_media_add(sdp, osip_strdup("video"), osip_strdup("8010"), nullptr, osip_strdup("RTP/AVP")) != 0) {
        return -1;
    }
    int position = ListSize(&sdp->m_medias) - 1;
    if (sdp_message_m_payload_add(sdp, position, osip_strdup("34")) != 0 ||
        sdp_message_a_attribute_add(sdp, position, osip_strdup("rtpmap"), osip_strdup("34 H263-1998/90000")) != 0) {
        return -1;
    }
    return 0;
}

sdp_attribute_t *eXosip_hn_get_media_attribute(sdp_media_t *media, const char *name) {
    if (media == nullptr || name == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < ListSize(&media->a_attributes); ++i) {
        sdp_attribute_t *a = AttributeAt(&media->a_attributes, i);
        if (a != nullptr && Same(a->a_att_field, name)) {
            return a;
        }
    }
    return nullptr;
}

int _calls_get_ip_port(sdp_message_t *sdp, char *address, size_t size, int *port) {
    if (address != nullptr && size > 0) {
        address[0] = '\0';
    }
    if (port != nullptr) {
        *port = 0;
    }
    if (sdp == nullptr) {
        return -1;
    }
    sdp_media_t *media = AudioMedia(sdp);
    const char *found = nullptr;
    if (media != nullptr) {
        auto *c = static_cast<sdp_connection_t *>(osip_list_get(&media->c_connections, 0));
        if (c != nullptr && c->c_addr != nullptr) {
            found = c->c_addr;
        }
        if (port != nullptr && media->m_port != nullptr) {
            *port = std::atoi(media->m_port);
        }
    }
    if (found == nullptr && sdp->c_connection != nullptr && sdp->c_connection->c_addr != nullptr) {
        found = sdp->c_connection->c_addr;
    }
    if (found != nullptr && address != nullptr && size > 0) {
        CopyText(address, size < kConnectionAddressMax + 1 ? size : kConnectionAddressMax + 1, found);
    }
    return 0;
}

}  // extern "C"
