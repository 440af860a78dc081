/*
 * Halyn's SIP user-agent layer over libosip2, seen through the eXosip 3.x
 * names the SIP glue calls (no context argument: one process-wide agent).
 *
 * Threads: the agent runs its own thread ("Halyn SIP"). Every function here
 * expects the caller to hold the agent's lock (eXosip_lock/eXosip_unlock, a
 * recursive mutex), except eXosip_init, eXosip_quit, eXosip_lock,
 * eXosip_unlock, eXosip_event_wait, eXosip_event_free,
 * eXosip_set_wakeup_callback, eXosip_generate_random,
 * eXosip_is_public_address, eXosip_guess_localip, extend_message,
 * halyn_ua_set_datagram_hooks and halyn_ua_random_u32.
 *
 * Limits (the HALYN_UA_* numbers below): at most HALYN_UA_MAX_TCP_INBOUND
 * inbound and HALYN_UA_MAX_TCP_OUTBOUND outbound TCP connections, apart; an
 * inbound connection silent for HALYN_UA_TCP_IDLE_S is closed, and so is
 * any connection on which a message stays incomplete for
 * HALYN_UA_TCP_PARTIAL_S; on TCP a message needs a Content-Length. At most
 * HALYN_UA_MAX_WAITING_REQUESTS incoming requests wait for an answer (one
 * flow at most three quarters of them; more get 503), and the answers of at most
 * HALYN_UA_MAX_ANSWERED_REQUESTS answered ones are kept for their
 * retransmissions (beyond, the oldest of the flow keeping the most is
 * forgotten); requests the agent refuses (400, 403,
 * 405, 481, 482, 489, 500, 501, 503) are answered without a transaction. At
 * most HALYN_UA_MAX_QUEUED_EVENTS events wait to be read; further ones are
 * dropped and logged. Credentials go on the retries of one request (one
 * Call-ID) at most HALYN_UA_MAX_AUTH_RETRIES times within
 * HALYN_UA_AUTH_MEMORY_S.
 *
 * Results: 0 or a positive id for success, an OSIP_* error (< 0) otherwise.
 * Every function that is handed a message takes ownership of it, also when
 * it fails.
 */
#ifndef HALYN_ZORED_UA_EXOSIP_H
#define HALYN_ZORED_UA_EXOSIP_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <osip2/osip.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include "halyn/hn_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The agent's limits. */
#define HALYN_UA_MAX_TCP_INBOUND 64         /* connections others opened */
#define HALYN_UA_MAX_TCP_OUTBOUND 32        /* connections we opened */
#define HALYN_UA_TCP_IDLE_S 120             /* an inbound connection silent this long is closed */
#define HALYN_UA_TCP_PARTIAL_S 10           /* a message begun must be complete within this */
#define HALYN_UA_MAX_WAITING_REQUESTS 512   /* incoming requests waiting for an answer */
#define HALYN_UA_MAX_ANSWERED_REQUESTS 8192 /* answered ones waiting out their retransmissions */
#define HALYN_UA_MAX_QUEUED_EVENTS 1024     /* events waiting to be read */
#define HALYN_UA_MAX_AUTH_RETRIES 4         /* credential retries of one Call-ID ... */
#define HALYN_UA_AUTH_MEMORY_S 32           /* ... within this many seconds */
#define HALYN_UA_MAX_IN_SUBSCRIPTIONS_PER_REGISTRATION 1000
#define HALYN_UA_MAX_IN_SUBSCRIPTIONS 4096 /* in-subscriptions overall */
#define HALYN_UA_MAX_SDP_BYTES 16384       /* larger SDP bodies count as none */
#define HALYN_UA_MAX_DATAGRAM 65507        /* the longest datagram sent */

/* Event types; the numbers are fixed. 0, 3, 4, 7, 34, 44, 46 and 54 are never raised. */
typedef enum eXosip_event_type {
    EXOSIP_REGISTRATION_NEW = 0,
    EXOSIP_REGISTRATION_SUCCESS = 1,
    EXOSIP_REGISTRATION_FAILURE = 2,
    EXOSIP_REGISTRATION_REFRESHED = 3,
    EXOSIP_REGISTRATION_TERMINATED = 4,
    EXOSIP_CALL_INVITE = 5,
    EXOSIP_CALL_REINVITE = 6,
    EXOSIP_CALL_NOANSWER = 7,
    EXOSIP_CALL_PROCEEDING = 8,
    EXOSIP_CALL_RINGING = 9,
    EXOSIP_CALL_ANSWERED = 10,
    EXOSIP_CALL_REDIRECTED = 11,
    EXOSIP_CALL_REQUESTFAILURE = 12,
    EXOSIP_CALL_SERVERFAILURE = 13,
    EXOSIP_CALL_GLOBALFAILURE = 14,
    EXOSIP_CALL_ACK = 15,
    EXOSIP_CALL_CANCELLED = 16,
    EXOSIP_CALL_TIMEOUT = 17,
    EXOSIP_CALL_MESSAGE_NEW = 18,
    EXOSIP_CALL_MESSAGE_PROCEEDING = 19,
    EXOSIP_CALL_MESSAGE_ANSWERED = 20,
    EXOSIP_CALL_MESSAGE_REDIRECTED = 21,
    EXOSIP_CALL_MESSAGE_REQUESTFAILURE = 22,
    EXOSIP_CALL_MESSAGE_SERVERFAILURE = 23,
    EXOSIP_CALL_MESSAGE_GLOBALFAILURE = 24,
    EXOSIP_CALL_CLOSED = 25,
    EXOSIP_CALL_RELEASED = 26,
    EXOSIP_MESSAGE_NEW = 27,
    EXOSIP_MESSAGE_PROCEEDING = 28,
    EXOSIP_MESSAGE_ANSWERED = 29,
    EXOSIP_MESSAGE_REDIRECTED = 30,
    EXOSIP_MESSAGE_REQUESTFAILURE = 31,
    EXOSIP_MESSAGE_SERVERFAILURE = 32,
    EXOSIP_MESSAGE_GLOBALFAILURE = 33,
    EXOSIP_SUBSCRIPTION_UPDATE = 34,
    EXOSIP_SUBSCRIPTION_CLOSED = 35,
    EXOSIP_SUBSCRIPTION_NOANSWER = 36,
    EXOSIP_SUBSCRIPTION_PROCEEDING = 37,
    EXOSIP_SUBSCRIPTION_ANSWERED = 38,
    EXOSIP_SUBSCRIPTION_REDIRECTED = 39,
    EXOSIP_SUBSCRIPTION_REQUESTFAILURE = 40,
    EXOSIP_SUBSCRIPTION_SERVERFAILURE = 41,
    EXOSIP_SUBSCRIPTION_GLOBALFAILURE = 42,
    EXOSIP_SUBSCRIPTION_NOTIFY = 43,
    EXOSIP_SUBSCRIPTION_RELEASED = 44,
    EXOSIP_IN_SUBSCRIPTION_NEW = 45,
    EXOSIP_IN_SUBSCRIPTION_RELEASED = 46,
    EXOSIP_NOTIFICATION_NOANSWER = 47,
    EXOSIP_NOTIFICATION_PROCEEDING = 48,
    EXOSIP_NOTIFICATION_ANSWERED = 49,
    EXOSIP_NOTIFICATION_REDIRECTED = 50,
    EXOSIP_NOTIFICATION_REQUESTFAILURE = 51,
    EXOSIP_NOTIFICATION_SERVERFAILURE = 52,
    EXOSIP_NOTIFICATION_GLOBALFAILURE = 53,
    EXOSIP_EVENT_COUNT = 54
} eXosip_event_type_t;

/* Subscription-State of a NOTIFY (ss_status) and its reason (ss_reason). */
enum {
    EXOSIP_SUBCRSTATE_UNKNOWN = 0,
    EXOSIP_SUBCRSTATE_PENDING = 1,
    EXOSIP_SUBCRSTATE_ACTIVE = 2,
    EXOSIP_SUBCRSTATE_TERMINATED = 3
};
enum { DEACTIVATED = 0, PROBATION = 1, REJECTED = 2, TIMEOUT = 3, GIVEUP = 4, NORESOURCE = 5 };

/* One event. The messages are clones owned by the event (application_data
 * kept); eXosip_event_free frees the non-null ones and the shell (while the
 * SIP thread runs, that thread does it after its next wake-up). */
typedef struct eXosip_event {
    eXosip_event_type_t type;
    char textinfo[256];
    void *external_reference;
    osip_message_t *request;
    osip_message_t *response;
    osip_message_t *ack;
    int tid;
    int did;
    int rid;
    int cid;
    int sid;
    int nid;
    int ss_status;
    int ss_reason;
} eXosip_event_t;

/* eXosip_set_option numbers. */
#define EXOSIP_OPT_UDP_KEEP_ALIVE 1          /* const int*: keep-alive interval, ms. Default 0 (off) */
#define EXOSIP_OPT_UDP_LEARN_PORT 2          /* const int*: copy received/rport of REGISTER answers. Default 0 */
#define EXOSIP_OPT_SET_HTTP_TUNNEL_PORT 3    /* stored, no effect */
#define EXOSIP_OPT_SET_HTTP_TUNNEL_PROXY 4   /* stored, no effect */
#define EXOSIP_OPT_SET_HTTP_OUTBOUND_PROXY 5 /* stored, no effect */
#define EXOSIP_OPT_DONT_SEND_101 6           /* const int*: accepted; 101 is never sent */
#define EXOSIP_OPT_USE_RPORT 7               /* const int*: ";rport" in Via. Default 1 */
#define EXOSIP_OPT_SET_IPV4_FOR_GATEWAY 8    /* const char*: IPv4 probe address. Default "192.0.2.1" */

/* Start and stop. eXosip_init makes state and wake-up fds, no socket or
 * thread; eXosip_quit stops and joins the thread, closes sockets, frees
 * every context and queued event, and sends nothing. */
int eXosip_init(void);
void eXosip_quit(void);
/* One step of the agent's loop (poll, receive, timers); -2000 once quitting. */
int eXosip_execute(void);
int eXosip_lock(void);
int eXosip_unlock(void);

int eXosip_set_option(int opt, const void *value);
/* Text of the User-Agent header put on every request and answer; NULL or
 * "" removes it; text with CR, LF or other control characters is refused. */
int eXosip_set_user_agent(const char *user_agent);

/* Transport IPPROTO_UDP or IPPROTO_TCP, family AF_INET, secure 0. The first
 * success starts the thread; a failure leaves nothing open. Port 0 binds
 * any free port. */
int eXosip_listen_addr(int transport, const char *addr, int port, int family, int secure);
/* Adopt a bound UDP socket; port is the one advertised in Via. */
int eXosip_set_socket(int transport, int socket, int port);
/* Contacts use ip:port when the local address is private; NULL or 0 clears. */
void eXosip_masquerade_contact(const char *ip, int port);
/* Address of the default route; on failure "127.0.0.1" (or "::1") and -1. */
int eXosip_guess_localip(int family, char *address, int size);
/* A 32-bit random number from getrandom, as decimal text. */
int eXosip_generate_random(char *buf, int buf_size);
/* The same source as a number: ports and identifiers drawn by the glue. */
uint32_t halyn_ua_random_u32(void);
/* 0 for 10/8, 172.16/12, 192.168/16, 100.64/10 and 169.254/16; 1 otherwise
 * (loopback and unparsable texts included). */
int eXosip_is_public_address(const char *addr);

/* Called after every write of the control or event fd, maybe under the
 * agent's lock: it must not take the lock. NULL removes it. */
void eXosip_set_wakeup_callback(void (*callback)(void *), void *arg);

/* Pops the next event, waiting up to tv_s seconds + tv_ms ms; (0, 0) never
 * blocks. NULL when none. */
eXosip_event_t *eXosip_event_wait(int tv_s, int tv_ms);
void eXosip_event_free(eXosip_event_t *je);

/* Retries due for REGISTER and INVITE challenges: once per challenge, again
 * only for stale=true or a new realm; Call-ID, application data and compact
 * flag kept. A challenged INVITE without credentials for it releases its call
 * (26). */
int eXosip_automatic_action(void);
/* For a 28-33 event carrying a 401 or 407: sends the request again with
 * credentials, once per challenge (again only for stale=true or a new realm). */
int eXosip_default_action(eXosip_event_t *je);

/* Credentials by realm (same realm and user replaced). ha1, when given,
 * replaces the password. The Authorization username is userid, or username
 * when userid is empty. */
int eXosip_add_authentication_info(const char *username, const char *userid, const char *passwd, const char *ha1,
                                   const char *realm);
int eXosip_clear_authentication_info(void);

/* Registrations. The initial REGISTER goes to proxy (the Request-URI) with
 * From and To = from; an expires of 1-99 becomes 100, one below 1 becomes
 * 0. Without a contact (NULL or "") ours is used: <sip:user@host:port;
 * line=16 hex digits>, with ";q=" when qvalue ("0" to "1", three decimals at
 * most) is given. Returns the rid, or < 0. */
int eXosip_register_build_initial_register(const char *from, const char *proxy, const char *contact, int expires,
                                           osip_message_t **reg);
int eXosip_register_build_initial_register_withqvalue(const char *from, const char *proxy, const char *contact,
                                                      int expires, const char *qvalue, osip_message_t **reg);
/* The next REGISTER of rid: same Call-ID and Contact, CSeq after the last
 * one, credentials for its last challenge; expires as above (0: "Expires: 0"). */
int eXosip_register_build_register(int rid, int expires, osip_message_t **reg);
/* Final answers raise 1 (2xx) or 2 (others, each 401/407, and time-out,
 * response NULL), rid set, request = that REGISTER. The registrar becomes a
 * trusted sender and, over UDP, a keep-alive flow. 0 once sent, else < 0. */
int eXosip_register_send_register(int rid, osip_message_t *reg);
/* Forgets rid: nothing is sent, refreshes and keep-alives stop, its later
 * answers are dropped. */
int eXosip_register_remove(int rid);
/* A registration that sends no REGISTER still takes the service's requests
 * from its registrar: while trusted is 1, the address proxy (a SIP URI text,
 * port 5060 when it names none) resolves to is a trusted sender. Counted:
 * each 1 needs its 0. A host name is resolved while the lock is held. */
int halyn_ua_trust_registrar(const char *proxy, int trusted);
/* < 0 for an unknown rid; 1, nothing changed, when line is given and is not
 * rid's; else rid's refresh period becomes seconds (0: none) and 0 comes
 * back. A 2xx sets the period too: our line's Contact expires, else its
 * Expires, else what was asked (never more than that). The SIP thread sends
 * the refresh 30 s before the period ends, or at its half for periods of
 * 60 s or less (1 s at the soonest). */
int eXosip_set_registration_timeout(int rid, int seconds, const char *line);

/* Publications (RFC 3903). eXosip_build_publish: a PUBLISH with Event,
 * Expires (decimal text), and the body with its content type when given.
 * eXosip_publish keeps one context per target: after a 2xx it adds
 * SIP-If-Match with that 2xx's SIP-ETag and numbers the CSeq after the
 * previous PUBLISH; the message's Call-ID is kept. A 412 forgets the tag, a
 * 2xx to Expires 0 ends the context. Answers raise 28-33. */
int eXosip_build_publish(osip_message_t **message, const char *to, const char *from, const char *route,
                         const char *event, const char *expires, const char *ctype, const char *body);
int eXosip_publish(osip_message_t *message, const char *to);

/* Subscriptions we make (RFC 6665). The initial SUBSCRIBE carries Event,
 * Expires (0 to 86400) and our Contact; the caller adds Accept. Sending it
 * returns the sid; nothing is refreshed by the agent. A refresh is built in
 * the dialog (did) with the next CSeq and without Event, Expires or Accept,
 * which the caller adds; -6 for an unknown dialog. Answers raise 36
 * (time-out), 37 (1xx), 38 (2xx), 39 (3xx), 40-42 (4xx-6xx) with sid, did
 * and the request. A NOTIFY of the subscription, also one that comes before
 * the 2xx, is answered 200 by the agent and raises 43 (sid, did, tid,
 * request, ss_status, ss_reason); after the 43 of a "terminated" one, 35
 * with our last SUBSCRIBE, and the subscription is gone.
 * eXosip_automatic_action answers challenges of SUBSCRIBE as of REGISTER.
 * eXosip_subscribe_remove forgets the subscription whose sid, else did, is
 * id; nothing is sent. */
int eXosip_subscribe_build_initial_request(osip_message_t **subscribe, const char *to, const char *from,
                                           const char *route, const char *event, int expires);
int eXosip_subscribe_send_initial_request(osip_message_t *subscribe);
int eXosip_subscribe_build_refresh_request(int did, osip_message_t **subscribe);
int eXosip_subscribe_send_refresh_request(int did, osip_message_t *subscribe);
int eXosip_subscribe_remove(int id);

/* Subscriptions made to us. A new SUBSCRIBE, only from a trusted sender
 * (others get 403), raises 45 with a new did and nid; one in its dialog
 * (a refresh, or Expires 0) raises 45 with the same did. The agent answers
 * neither: a 2xx built here carries our Contact and Expires as asked
 * (at most 86400), or 3600 when the SUBSCRIBE had none; a non-2xx final
 * answer to a new SUBSCRIBE ends the in-subscription; codes outside
 * 101-699 are refused. Malformed ones are refused by the agent: a bad or
 * missing Event 489, a bad Expires or Accept, or no Contact, 400. At most
 * HALYN_UA_MAX_IN_SUBSCRIPTIONS_PER_REGISTRATION in-subscriptions per
 * registration (by the Request-URI's line, which must be the line of one
 * of our registrations, else 404; those without a line together count as
 * one) and HALYN_UA_MAX_IN_SUBSCRIPTIONS in all: beyond, 503. A new
 * SUBSCRIBE left
 * unanswered is forgotten with its transaction (32 s); an in-subscription
 * that is not refreshed is forgotten 32 s after it expired.
 * eXosip_insubscription_build_notify: a NOTIFY in the dialog with the
 * SUBSCRIBE's Event and a Subscription-State of state
 * EXOSIP_SUBCRSTATE_PENDING ("pending;expires=N"), ACTIVE
 * ("active;expires=N", N the seconds left) or TERMINATED
 * ("terminated;reason=R", reason DEACTIVATED to NORESOURCE). Its answers
 * raise 47 (time-out) and 48-53 by class with did, nid, request and
 * response; the in-subscription stays. eXosip_insubscription_remove forgets
 * it; nothing is sent. */
int eXosip_insubscription_build_answer(int tid, int status, osip_message_t **answer);
int eXosip_insubscription_send_answer(int tid, int status, osip_message_t *answer);
int eXosip_insubscription_build_notify(int did, int subscription_status, int subscription_reason,
                                       osip_message_t **request);
int eXosip_insubscription_send_request(int did, osip_message_t *request);
int eXosip_insubscription_remove(int did);

/* Requests outside dialogs (MESSAGE, NOTIFY, OPTIONS, ...): From tag, new
 * Call-ID, loose Route when given. -1 when to, from or route do not parse. */
int eXosip_message_build_request(osip_message_t **message, const char *method, const char *to, const char *from,
                                 const char *route);
/* The transaction id, or < 0 when it cannot start (no event follows); the
 * outcome comes as an event of type 28 to 33. When the next hop is a host
 * name, the agent's lock is let go while it is resolved. */
int eXosip_message_send_request(osip_message_t *message);
int eXosip_message_build_answer(int tid, int status, osip_message_t **answer);
/* Answers an incoming MESSAGE/OPTIONS (27) or x-halyn NOTIFY (43); answer
 * NULL builds one. A second final answer or a status outside 101-699
 * returns < 0 and sends nothing. */
int eXosip_message_send_answer(int tid, int status, osip_message_t *answer);

int eXosip_options_build_request(osip_message_t **options, const char *to, const char *from, const char *route);
int eXosip_options_send_request(osip_message_t *options);
int eXosip_options_build_answer(int tid, int status, osip_message_t **answer);
int eXosip_options_send_answer(int tid, int status, osip_message_t *answer);

/* Calls (RFC 3261 13-15, RFC 3262). cid names a call, did one of its
 * dialogs (each To-tag of our INVITE makes its own), tid a transaction.
 * eXosip_call_build_initial_invite: INVITE with From tag, new Call-ID,
 * loose Route when given, our Contact and Subject when given; -1 as for
 * eXosip_message_build_request. eXosip_call_send_initial_invite → cid.
 * Answers raise 8 (1xx; 9 for 180/183), 10 (the first 2xx of a dialog),
 * 11-14 (3xx-6xx, acknowledged by the transaction, then 26; a 401/407 waits
 * for eXosip_automatic_action instead) or 17 (no final answer, then 26),
 * each with the INVITE and the answer. A reliable 1xx
 * (Require: 100rel, RSeq) raises its event once; its repeats raise none.
 * The application acknowledges each 2xx: eXosip_call_build_ack(did),
 * eXosip_call_send_ack(did), and that ACK goes again on each repeat of the
 * 2xx. eXosip_call_build_prack(tid) carries the RAck of the last reliable
 * 1xx on tid; answers to PRACK and CANCEL raise nothing.
 * Incoming INVITE from a trusted sender (others get 403, no event): 100 at
 * once, then 5 with tid, cid and did (our To-tag). eXosip_call_build_answer
 * sets that To-tag and, for 101-299, our Contact; an answer with Require:
 * 100rel and RSeq goes again at T1, 2*T1, ... until its PRACK (answered 200,
 * no event), our 2xx at T1 ... T2 until its ACK, which raises 15 (the
 * INVITE's tid, request, our 2xx, ack). No ACK in 64*T1: BYE, then 17, 25,
 * 26. A final 3xx-6xx to the initial INVITE raises 26. A CANCEL of a pending
 * INVITE is answered 200 and the INVITE 487; then 16 (request: the CANCEL),
 * 25 (with the 487), 26. An INVITE left unanswered for 64*T1 raises 26.
 * eXosip_call_terminate: before a final answer to our INVITE a CANCEL (held
 * until a 1xx; a 2xx that crosses it still raises 10, and the layer sends
 * ACK and BYE), after a 2xx a BYE, for an unanswered incoming call 603.
 * Inside a dialog: eXosip_call_build_request (-6 for an unknown dialog; the
 * CSeq is fixed here), eXosip_call_send_request → tid. Answers raise 19-24
 * (20 for 2xx; 22 without response for a time-out); a re-INVITE's 2xx is
 * acknowledged by the application. Incoming requests other than INVITE, ACK,
 * CANCEL, PRACK raise 18 unanswered; a BYE ends the call once answered (or
 * left unanswered for 64*T1): 25 (BYE and answer), 26. Our BYE's final
 * answer or time-out raises 25 and 26 after its 19-24. An INVITE inside a
 * confirmed dialog raises 6. Other dialogs get 481, UPDATE 501, a CSeq
 * below the dialog's last 500. */
int eXosip_call_build_initial_invite(osip_message_t **invite, const char *to, const char *from, const char *route,
                                     const char *subject);
int eXosip_call_send_initial_invite(osip_message_t *invite);
int eXosip_call_build_answer(int tid, int status, osip_message_t **answer);
/* answer NULL builds one; a second final answer returns < 0, sends nothing. */
int eXosip_call_send_answer(int tid, int status, osip_message_t *answer);
int eXosip_call_build_ack(int did, osip_message_t **ack);
int eXosip_call_send_ack(int did, osip_message_t *ack);
int eXosip_call_build_prack(int tid, osip_message_t **prack);
int eXosip_call_send_prack(int tid, osip_message_t *prack);
int eXosip_call_build_request(int did, const char *method, osip_message_t **request);
int eXosip_call_send_request(int did, osip_message_t *request);
/* A REFER with Refer-To: refer_to (no CR, LF or control characters). */
int eXosip_call_build_refer(int did, const char *refer_to, osip_message_t **request);
/* "<remote target?Replaces=...>": an INVITE to the far end that replaces
 * this dialog (RFC 3891). < 0 when it does not fit in refer_to_len. */
int eXosip_call_get_referto(int did, char *refer_to, size_t refer_to_len);
int eXosip_call_terminate(int cid, int did);

/* SDP. New sdp_message_t the caller frees (sdp_message_free), NULL when
 * there is none: the dialog's latest received or sent SDP; the remote SDP of
 * an INVITE transaction (the INVITE for theirs, the 18x/2xx for ours); the
 * first application/sdp body of msg, also inside multipart. Bodies above
 * HALYN_UA_MAX_SDP_BYTES count as none. eXosip_get_audio_media: the first m=audio of sdp,
 * borrowed from it. */
sdp_message_t *eXosip_get_remote_sdp(int did);
sdp_message_t *eXosip_get_local_sdp(int did);
sdp_message_t *eXosip_get_remote_sdp_from_tid(int tid);
sdp_message_t *eXosip_get_sdp_info(osip_message_t *message);
sdp_media_t *eXosip_get_audio_media(sdp_message_t *sdp);

/* The datagram to send: data itself (new_length untouched) when prefix and
 * suffix add nothing, else a new osip_malloc'd buffer prefix+data+suffix
 * with the old data freed (osip_free) when free_old is non-zero. NULL when
 * the total would exceed HALYN_UA_MAX_DATAGRAM bytes or memory runs out; data is then left
 * to the caller. A negative length or missing pointer counts as nothing. */
char *extend_message(char *data, int32_t length, const void *prefix, int32_t prefix_length, const void *suffix,
                     int32_t suffix_length, int32_t *new_length, int free_old);

/* Kinds of datagram the hooks see. */
#define HALYN_UA_DATAGRAM_SIP 2       /* a SIP message */
#define HALYN_UA_DATAGRAM_KEEPALIVE 3 /* the 4-byte "jaK\0" keep-alive */

/* Datagram hooks for SIP and keep-alive datagrams over UDP; set both or
 * neither. */
void halyn_ua_set_datagram_hooks(void *cookie, hn_before_send_hook_t before, hn_after_send_hook_t after);

/* The agent's own log lines (drops, refusals, failing system calls), at
 * most one a second of each kind, never with a credential: level 0 error,
 * 1 warning, 2 info. Without a hook they go to the library's log as "SIP: "
 * lines. NULL restores that. The hook may be called on any thread, often
 * with the agent's lock held: it must not take that lock. */
typedef void (*halyn_ua_log_hook_t)(void *arg, int level, const char *text);
void halyn_ua_set_log_hook(halyn_ua_log_hook_t hook, void *arg);

/* How long a request waits for our final answer (64*T1) before it is
 * dropped, and how long an INVITE that has had a provisional answer waits
 * (180 s) before the agent answers 480 itself. Both count from the request's
 * arrival; an INVITE takes the ringing bound in force at its first
 * provisional answer, and that bound alone ends it, shorter or longer than
 * the first. A value of 0 or less keeps that bound; the previous values are
 * written where the pointers allow. */
void halyn_ua_set_answer_timeouts(int server_ms, int ringing_ms, int *old_server_ms, int *old_ringing_ms);

/* Compact header names (i f t v m l c k s o u r b e) for one message, kept
 * through retransmissions and credential retries. */
int halyn_ua_set_use_compact_headers(osip_message_t *message, int on);
#define osip_message_set_use_compact_headers(message, on) halyn_ua_set_use_compact_headers((message), (on))

#ifdef __cplusplus
}
#endif

#endif
