/*
 * The SIP glue library (am_* functions) over the agent (zored.ua), the RTP
 * extensions and the STUN client: one process-wide record, palometc, the
 * start and stop of both libraries, the option setters, the network start
 * with NAT detection and call candidates, and the SDP offers and answers.
 *
 * Threads: the record is written on the provider's apartment only. Every
 * entry takes the agent's lock (eXosip_lock) around its agent calls itself;
 * a caller may hold it already (it is recursive). The SDP writers and the
 * candidate gathering run under that lock, taken by their callers.
 *
 * Results: 0 or a positive id for success, -1 or the agent's negative
 * error otherwise, unless a function says more.
 */
#ifndef HALYN_ZORED_SRC_ZORED_H
#define HALYN_ZORED_SRC_ZORED_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AM_TEXT_SIZE 256
#define AM_CODEC_COUNT 8
/* Entries the answers and lookups consider (the rest of the table is spare). */
#define AM_CODEC_LOOKUP_COUNT 5
#define AM_CANDIDATE_COUNT 3

/* Start-up values. */
#define AM_DEFAULT_NAME "zored"
#define AM_INITIAL_AUDIO_PORT 30250 /* first RTP port after am_init */
#define AM_RANDOM_PORT_SPAN 32      /* maximum = random port + 32 */
#define AM_CALL_AUDIO_PORT 10500    /* calls' range when none was set */
#define AM_CALL_AUDIO_PORT_MAX 10532

/* One codec. For iLBC and speex entries available_codecs holds the mode. */
typedef struct am_codec {
    int32_t enabled; /* enabled when above 0 */
    char payload_name[64];
    uint32_t payload;
    uint32_t clock_rate;       /* Hz */
    uint32_t available_codecs; /* VEVAVOZUD: bit 0 PCMU, 1 Siren7, 2 Siren14, 4-7 Opus */
    int32_t vbr;
    int32_t cng;
} am_codec_t;

/* Set only by am_codec_attr_modify; 0 leaves their SDP lines out. */
typedef struct am_codec_attributes {
    int32_t ptime; /* ms */
    int32_t ptime_kept;
    int32_t bandwidth; /* kbit/s for "b=AS" */
} am_codec_attributes_t;

/* A call's transport candidate. An empty address ends a list. */
typedef struct am_candidate {
    uint32_t id;       /* from 1 within its list */
    char user[12];     /* random decimal number */
    char password[15]; /* "pas" + user */
    char address[38];  /* dotted IPv4 */
    int32_t port;
    int32_t mapped_port; /* STUN candidates only */
    uint32_t kind;       /* 0 local, 1 through STUN */
    float priority;      /* 1.0 default route and STUN, 0.8 other interfaces */
} am_candidate_t;

/* The start and stop functions of a call's RTP session (session, profile,
 * payload name, available-codecs mask of the chosen codec). */
typedef struct am_media_callbacks {
    void (*start)(void *user_data, void *rtp_session, void *rtp_profile, const char *payload_name,
                  uint32_t available_codecs);
    void (*stop)(void *user_data);
} am_media_callbacks_t;

/* One call of the call table (zero-filled when taken). */
typedef struct am_call {
    int32_t cid;
    int32_t did; /* 0 until the call has a dialog */
    int32_t tid; /* last INVITE-type transaction handled */
    char remote_user_agent[AM_TEXT_SIZE];
    osip_uri_param_t *local_tag; /* owned */
    am_candidate_t local_candidates[AM_CANDIDATE_COUNT];
    /* The first one's port is the call's RTP port, also without address. */
    am_candidate_t stun_candidates[AM_CANDIDATE_COUNT];
    int32_t audio_state;     /* 0 never started, 1 started, -1 stopped */
    int32_t media_direction; /* 0 send and receive, 1 send only, 2 receive only */
    int32_t state;           /* 0 free, -1 reserved, else the last call event's type */
    int32_t remote_address_status;
    char remote_rtp_address[AM_TEXT_SIZE];
    int32_t answered;
    const am_media_callbacks_t *media_callbacks;
    void *user_data;
    char payload_name[32];
    /* An outgoing call's RTP session (RtpSession *), bound to held_port from
     * the moment the port is offered: what the server sends before the
     * answer is handled waits in its socket. Owned; media start takes it. */
    void *held_rtp;
    int32_t held_port;
} am_call_t;

/* What the network start learnt; zero-filled by each test. */
typedef struct am_network_results {
    uint32_t test_port;
    char nat_text[AM_TEXT_SIZE]; /* empty without test or with a public address */
    char public_address[AM_TEXT_SIZE];
    uint32_t nat_type; /* 0-8, as the STUN client numbers them */
    uint32_t preserves_port;
    uint32_t hairpin;
    uint32_t stun_blocked;
    uint32_t stun_media; /* calls gather a STUN candidate */
    uint32_t mapped_address_in_sdp;
    uint32_t mapped_port_in_sdp;
    uint32_t setup_both; /* "a=setup:both" instead of "passive" */
    uint32_t tests_done;
} am_network_results_t;

/* The library's one configuration record: zero before am_init and after
 * am_quit. Text fields always end with a zero; longer texts are cut. */
typedef struct palometc_record {
    char name[AM_TEXT_SIZE];
    char user_agent[AM_TEXT_SIZE];
    am_codec_t codecs[AM_CODEC_COUNT];
    am_codec_attributes_t codec_attributes;
    int32_t max_calls;
    am_call_t *calls; /* max_calls records, from the agent's allocator */
    uint32_t stun_enabled;
    uint32_t use_mapped_address;
    char stun_server[AM_TEXT_SIZE]; /* host or address, optionally ":port" */
    am_network_results_t network;
    char sip_mapped_address[AM_TEXT_SIZE]; /* the SIP socket's, through STUN */
    uint32_t sip_mapped_port;
    uint32_t http_tunnel_active;
    uint32_t http_tunnel_enabled;
    char http_tunnel_proxy[AM_TEXT_SIZE];
    uint32_t http_tunnel_port;
    char http_outbound_proxy[AM_TEXT_SIZE];
    char outbound_proxy[AM_TEXT_SIZE]; /* route of REGISTER requests when set */
    uint32_t symmetric_rtp;
    uint32_t sdp_in_ack;
    uint32_t dont_send_101;
    uint32_t use_rport;
    char audio_profile[32];
    char ipv4_for_gateway[AM_TEXT_SIZE];
    uint32_t initial_audio_port;
    uint32_t maximum_audio_port;
    uint32_t keep_alive_ms;
    uint32_t lowest_audio_port; /* 0: none below the initial port */
} palometc_t;

extern palometc_t palometc;

/* Start and stop. am_init zero-fills the record, allocates the call table,
 * starts the agent and sets it up, then oRTP with the given memory
 * functions and the configuration record's datagram hooks; -1 when the
 * agent cannot start (call am_quit then) or the library already runs (the
 * record is then left as it is). The third and fourth arguments are not
 * used. am_quit ends every call, stops both libraries and zero-fills the
 * record; it may be called at any time, also twice. */
int am_init(const char *name, int max_calls, void *unused_pointer, uint32_t unused_value, int keep_alive_ms,
            void *(*allocate)(size_t), void (*release)(void *), void *(*reallocate)(void *, size_t));
int am_quit(void);
/* am_quit, then the agent again with a fresh record, without call table,
 * keep-alive or oRTP. */
int am_reset(const char *name);
void am_initialize_codecs(void);
/* Formats into 256 bytes and writes nothing: the library's own notes. */
void am_log(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));

/* Option setters: 0 unless stated. */
int am_option_set_user_agent(const char *user_agent);
int am_option_set_vevavozud_available_codecs(uint32_t mask);
int am_option_get_vevavozud_available_codecs(uint32_t *mask); /* -1 without such entry */
const char *am_option_get_codec_name(uint32_t payload);       /* NULL when none */
/* port 0 draws a random port, maximum = port + 32. */
int am_option_set_initial_audio_port(uint32_t port, uint32_t maximum);
/* The bottom of the connector's port range: once the pairs from the
 * initial port up are taken, calls take the free pairs from here up to it. */
int am_option_set_audio_port_floor(uint32_t port);
int am_option_enable_rport(int enable);
int am_option_enable_outbound_proxy(const char *proxy); /* -1 (field cleared) for NULL */
int am_option_set_audio_profile(const char *profile);   /* -1 (field cleared) for NULL */
int am_option_enable_101(int enable);
int am_option_enable_sdp_in_ack(int enable);
int am_option_enable_turn_server(const char *server, uint32_t enable, uint32_t timeout_ms);
int am_option_enable_stun_server(const char *server, uint32_t enable);
int am_option_set_ipv4_for_gateway(const char *address);
int am_option_enable_http_proxy(const char *proxy, uint32_t port, const char *outbound_proxy, uint32_t enable);
int am_option_enable_symmetric_rtp(uint32_t enable);
/* -1 for an empty user or password, else what the agent's store answered.
 * The two flags have no effect. */
int am_option_set_password(const char *realm, const char *user, const char *password, const char *user_id,
                           uint32_t flag1, uint32_t flag2, uint32_t password_is_ha1);
/* The RTP payload key; returns 1. */
int am_option_enable_rtp_encryption(const void *key, int length);

/* Codec table helpers. */
int _am_codec_get_definition(const char *name); /* index among the first five, or -1 */
int am_codec_info_modify(const am_codec_t *entry, int index);
int am_codec_attr_modify(const am_codec_attributes_t *attributes);

/* Call table (records keep their index while in use; under the agent's
 * lock). A tid of -2 finds by dialog only and gathers nothing. */
am_call_t *_am_calls_find_audio_connection(int tid, int did, time_t deadline);
/* status: 0, -2 no free RTP port pair, -3 no free record, -999 STUN. */
am_call_t *_am_calls_new_audio_connection(int *status, time_t deadline);
const char *_am_calls_get_conf_name(void);
void am_call_release(am_call_t *call);
int call_remove(am_call_t *call);
void am_close_all_calls(void);
int call_stop_sound(int cid, int did);
int _am_calls_get_remote_user_agent(am_call_t *call, osip_message_t *message);
int _am_calls_get_remote_candidate(am_call_t *call, osip_message_t *message, time_t deadline);
int _calls_start_audio_from_sdpmessage(am_call_t *call, sdp_message_t *sdp_a, sdp_message_t *sdp_b, int remote_first);
int _calls_start_audio_from_sipmessage(am_call_t *call, osip_message_t *a, osip_message_t *b, int remote_first);
int _calls_start_audio_with_sipanswer(am_call_t *call, int tid, osip_message_t *b, int remote_first);
int _calls_start_audio_with_id(int tid, int did, const am_media_callbacks_t *callbacks, void *user_data,
                               osip_message_t *answer);
/* The media direction of local and remote SDP directions (0 both ways, 1
 * send only, 2 receive only) with the remote address "0.0.0.0" or not. */
int _calls_media_direction(int local, int remote, int remote_zero);

/* Handlers of the agent's call events (0 handled, -1 unknown call). */
struct eXosip_event;
int call_new(struct eXosip_event *je);
int call_modified(struct eXosip_event *je);
int call_update(struct eXosip_event *je);
int call_proceeding(struct eXosip_event *je);
int call_ringing(struct eXosip_event *je);
int call_answered(struct eXosip_event *je);
int call_redirected(struct eXosip_event *je);
int call_requestfailure(struct eXosip_event *je);
int call_serverfailure(struct eXosip_event *je);
int call_globalfailure(struct eXosip_event *je);
int call_ack(struct eXosip_event *je);
int call_closed(struct eXosip_event *je);

/* Calls (each takes the agent's lock). headers: an osip_list_t of
 * osip_header_t added in order, or NULL; it stays the caller's. Results of
 * the INVITE builders: the call id, -1 bad target or build, -2 no free RTP
 * pair, -3 table full, -999 STUN, else the agent's send error. */
int am_session_start(const char *from, const char *to, const char *proxy, const char *route, const osip_list_t *headers,
                     const char *extra_attributes, const am_media_callbacks_t *callbacks, void *user_data,
                     int jitter_compensation, int compact_headers, time_t deadline);
int am_session_add_in_conference(const char *from, const char *to, const char *proxy, const char *route,
                                 const char *conference_id, const osip_list_t *headers, const char *extra_attributes,
                                 const am_media_callbacks_t *callbacks, void *user_data, int compact_headers,
                                 time_t deadline);
int am_session_answer(int tid, int did, int code, int with_sdp, const osip_list_t *headers,
                      const am_media_callbacks_t *callbacks, void *user_data, int jitter_compensation,
                      const char *display_name, time_t deadline);
int am_session_answer_request(int tid, int did, int code);
/* 1 when the call table holds the record of this call: an INVITE the
 * agent has already answered (table full, unusable offer) has none. */
int am_session_is_held(int cid, int did);
int am_session_stop(int cid, int did, int reason);
void am_session_stop_callbacks(void *user_data);
int am_session_redirect(int tid, int code, const char *contact);
int am_session_refer(int did, const char *refer_to);
int am_session_get_referto(int did, char *refer_to, size_t size);
int am_session_send_request(int did, const char *method, const char *content_type, const char *body, size_t length);
int am_session_send_request_ex(int did, const char *method, const char *content_type, const char *body, size_t length,
                               const char *header_name, const char *header_value, osip_message_t **message);
int am_session_turn_into_conference(int did, const char *conference_id);
int am_session_modify_bitrate(int did, const char *codec_name, int lower_bitrate, time_t deadline);
int am_session_send_dtmf(int did, char digit, time_t deadline);
/* Copies "address:port" of the peer's RTP (256 bytes) and returns the
 * remote-address status word; -1 for an unknown call. */
int am_session_get_audio_remote(int did, char *buffer, time_t deadline);

/* Events. am_event_get zero-fills record, takes one event (-1: none),
 * runs the glue's own actions for it (retries, period learning, call
 * table, OPTIONS answered 200) and moves it into record (its messages are
 * then the record's until am_event_release). */
int am_event_get(struct eXosip_event *record);
void am_event_release(struct eXosip_event *record);
/* The period learning of a REGISTER's 2xx (event 1). */
void am_event_learn_registration_period(struct eXosip_event *event);
/* Test seam: what sets a learnt period (NULL: eXosip_set_registration_timeout). */
void am_event_set_period_seam(int (*set_period)(int rid, int seconds, const char *line));

/* REGISTER. headers: an osip_list_t of osip_header_t that am_register_start
 * takes over (and frees). */
int am_register_start(const char *identity, const char *registrar, int ignored, int expires, const char *q_value,
                      osip_list_t *headers);
int am_register_stop(int rid);
int am_register_remove(int rid);
int am_register_send_star(const char *identity, const char *registrar);

/* MESSAGE outside dialogs. */
int ams_message_build(osip_message_t **request, const char *from, const char *to, const char *proxy, int ignored,
                      const char *body);
int ams_message_send(osip_message_t *request);
int am_message_send(const char *from, const char *to, const char *proxy, int ignored, const char *body);
int am_message_answer(int tid, int status);

/* Our subscriptions. The route of an initial SUBSCRIBE to to: "" when
 * route names to's host ("sip:" + host), else "<route;lr>"; -1 when to or
 * route is empty, to does not parse, or the route would not fit 255
 * characters (or size). am_subscription_build_initial builds the initial
 * SUBSCRIBE with that route and Accept (0 or -1); the caller adds its
 * headers and sends it. am_subscription_start also sends it, with
 * "HnAliases" and "HnApplication" when those are non-empty: the sid or
 * < 0. The refresh builder adds Accept, Event and Expires to the agent's
 * in-dialog SUBSCRIBE (0 or the agent's error, -6 for an unknown dialog);
 * am_subscription_refresh also sends it. am_subscription_remove forgets a
 * subscription by sid, else did; nothing is sent. */
int am_subscription_route(const char *to, const char *route, char *out, size_t size);
int am_subscription_build_initial(osip_message_t **request, const char *from, const char *to, const char *route,
                                  const char *event, const char *accept, int expires);
int am_subscription_start(const char *from, const char *to, const char *route, const char *event, const char *accept,
                          int expires, const char *aliases, const char *application);
int am_subscription_build_refresh(osip_message_t **request, int did, const char *event, const char *accept,
                                  int expires);
int am_subscription_refresh(int did, const char *event, const char *accept, int expires);
int am_subscription_remove(int id);

/* Watchers' subscriptions (states and reasons as the agent numbers them).
 * am_insubscription_answer builds and sends the answer to a SUBSCRIBE (the
 * dialog id is not used): -1 when it cannot be built (also for a code
 * outside 101-699). am_insubscription_notify sends a NOTIFY in the dialog,
 * with the body only when content type and body are given and length is
 * at least 1; -1 when it cannot be built. The rest are the agent's calls
 * under its lock. */
int am_insubscription_answer(int tid, int did, int status);
int am_insubscription_notify(int did, int subscription_state, int reason, const char *content_type, const char *body,
                             size_t length);
int am_insubscription_build_answer(int tid, int status, osip_message_t **answer);
int am_insubscription_send_answer(int tid, int status, osip_message_t *answer);
int am_insubscription_build_notify(int did, int subscription_state, int reason, osip_message_t **request);
int am_insubscription_send_request(int did, osip_message_t *request);
int am_insubscription_remove(int did);

/* Readers of received messages (no lock needed: the caller owns them). */
typedef struct am_header_info {
    int32_t index;    /* in: which occurrence, from 0 */
    char value[1024]; /* out */
} am_header_info_t;
typedef struct am_body_info {
    uint32_t reserved;
    uint32_t length;
    char content_type[1024];
    char *body; /* owned until am_message_release_bodyinfo */
} am_body_info_t;
typedef struct am_message_info {
    int32_t status_code; /* 0 for requests */
    char method[128];
    char reason[1024];
    char request_uri[1024];
    char from[1024];
    char to[1024];
    char contact[1024];
    char call_id[1024];
} am_message_info_t;
/* 0; -1 not found; -2 From/To not writable; -3 From/To missing; -4 no message. */
int am_message_get_header(osip_message_t *message, const char *name, am_header_info_t *header);
/* 0; -1 body missing or empty; -3 index out of range; -4 no message. */
int am_message_get_bodyinfo(osip_message_t *message, int index, am_body_info_t *body);
int am_message_release_bodyinfo(am_body_info_t *body);
int am_message_get_messageinfo(osip_message_t *message, am_message_info_t *info);
int am_message_get_audio_rtpdirection(osip_message_t *message);

/* RTP sessions of calls: built from the answer and offer texts and handed
 * to the call's start callback, which takes session and profile over. */
int os_sound_init(void);
int os_sound_start(am_call_t *call, const char *answer, const char *offer, int local_sdp_port,
                   const char *remote_address, int remote_port);
/* Binds an RTP session to port and port + 1 for the call (a pair that
 * cannot be bound is not held), and drops a held one. */
void os_sound_hold_ports(am_call_t *call, int port);
void os_sound_drop_held(am_call_t *call);
void os_sound_close(am_call_t *call);
/* Writes "am_ms2_win32: undefined payload type." to the RTP log. */
void am_ortp_error_undefined_payload(void);

/* Network start: 0 SIP socket through STUN, 1 plain listen, -1 failure
 * (-999 over UDP with STUN). transport "udp" or "tcp" (any case); others
 * return 0 without listening. deadline in seconds since the epoch. */
int am_network_start(const char *transport, int sip_port, time_t deadline);
int am_network_connection_tests(am_network_results_t *results, const char *stun_server, int test_port, time_t deadline);
int _am_network_get_nat(am_network_results_t *results, const char *stun_server, int port, time_t deadline);
/* The NAT type's text with its suffixes (at most size - 1 characters). */
void am_network_nat_text(uint32_t type, uint32_t preserves_port, uint32_t hairpin, char *text, size_t size);
/* The media switches of results->nat_type (and the text of unknown types). */
void am_network_apply_nat_type(am_network_results_t *results);
int _zored_get_stun_socket(const char *stun_server, int port, char *address, int *mapped_port, time_t deadline);
int _am_network_get_stun_socketpair(const char *stun_server, int port, char *address, int *rtp_port, int *rtcp_port,
                                    int *socket1, int *socket2, time_t deadline);
int am_network_add_local_candidates(am_candidate_t *list, int port);
int am_network_add_stun_candidates(am_candidate_t *list, const char *stun_server, int port, time_t deadline);
int am_network_start_http_tunnel(int sip_port);
/* NULL when the test gives no text (the result is the library's own). */
const char *am_network_get_nat_info(const char *stun_server, int port, time_t deadline);
int am_network_get_nat(const char *stun_server, int port, time_t deadline);
const char *am_network_test_nat(const char *stun_server, int port, time_t deadline);

/* The registration probe's findings. */
typedef struct am_registration_test {
    char from[AM_TEXT_SIZE];
    char domain[AM_TEXT_SIZE]; /* from's host, or the realm of a challenge */
    char proxy[AM_TEXT_SIZE];
    uint32_t server_port; /* 5060 */
    char public_address[AM_TEXT_SIZE];
    uint32_t local_port;
    uint32_t state; /* 1 not built, 2 not sent, 3 sent, 4 answered, 5 answered from elsewhere */
} am_registration_test_t;
/* Listens on local_port, pings the server, restarts the agent: 0, -1 bad
 * from, -2 from without host, -3 cannot listen, -4 agent restart failed. */
int am_network_test_registration(const char *from, const char *proxy, int local_port, am_registration_test_t *result);
/* One REGISTER (expires 0) and up to 5 s for its answer: 0 or -1. */
int am_network_ping_server(const char *from, const char *proxy, am_registration_test_t *result);

/* SDP (under the agent's lock). The offer of an outgoing INVITE for call,
 * to target (URI text), with the caller's extra attribute lines (each
 * ending in CR LF; a line holding a lone CR or LF is refused): its length,
 * or -1 when it does not fit size (at most 4096) or the lines are refused. */
int am_sdp_write_offer(am_call_t *call, const char *target, const char *extra_attributes, char *sdp, size_t size);
/* The local address SDP carries is the agent's guess, kept up to a second;
 * this drops it (the probe address changed). */
void am_sdp_forget_local_address(void);
/* The answer to the remote offer of call's dialog as answer's body; -1 when
 * there is no offer, an audio stream keeps no codec or it does not fit (the
 * message then has no body). */
int sdp_complete_200ok(am_call_t *call, osip_message_t *answer);
int sdp_complete_message(am_call_t *call, sdp_message_t *remote_offer, osip_message_t *message);
/* Helpers; the text ones append to text (size bytes, always zero-ended)
 * and return -1 when it would not fit. */
int strcat_global_attr(char *text, size_t size, sdp_message_t *sdp);
int strcat_media_attr(char *text, size_t size, sdp_media_t *media);
int strcat_fmtp_option(char *text, size_t size, sdp_media_t *media, int payload);
int strcat_ptime_option(char *text, size_t size, sdp_media_t *media);
int _sdp_analyse_attribute(sdp_message_t *sdp, sdp_media_t *media);
int _sdp_analyse_attribute_setup(sdp_message_t *sdp, sdp_media_t *media, char *text, size_t size);
int _sdp_hold_call(sdp_message_t *sdp);
int _sdp_off_hold_call(sdp_message_t *sdp);
int _sdp_switch_to_codec(sdp_message_t *sdp, const char *codec_name, int lower_bitrate);
int _sdp_add_video(sdp_message_t *sdp);
sdp_attribute_t *eXosip_hn_get_media_attribute(sdp_media_t *media, const char *name);
/* The audio connection address (at most 49 characters, "" when none) and
 * port of sdp; -1 without sdp. */
int _calls_get_ip_port(sdp_message_t *sdp, char *address, size_t size, int *port);

/* Test seam: the 32-bit random source (NULL restores the agent's). */
void am_set_random_source(uint32_t (*source)(void));

#ifdef __cplusplus
}
#endif

#endif
