/* A small voice application over libhalyn.so: it logs an account in, joins
 * a channel, talks and listens for a while, leaves, logs out and shuts
 * down, printing one line for every response and event it takes.
 *
 *   halyn_demo --server URL --account NAME [--channel URI] [--say tone:HZ|FILE.wav]
 *              [--hear FILE.wav] [--seconds N] [--log-level N]
 *
 * The password comes from HALYN_DEMO_PASSWORD, never the command line.
 * --say and --hear run the library on its virtual audio devices (no sound
 * card needed); without them the machine's own devices are used. Without
 * --channel it only logs in and out. --seconds (default 8) counts from the
 * moment another participant is in the channel. --log-level (0 to 5, default
 * 0: errors only) is the connector's; its log files go to the library's logs
 * folder ($XDG_STATE_HOME/Halyn/logs). Every wait is bounded; the
 * exit status names the step that failed (see enum step). */
#define _POSIX_C_SOURCE 200809L

#include <halyn/halyn.h>

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum step {
    step_ok = 0,
    step_usage = 2,
    step_initialize = 10,
    step_connector = 11,
    step_login = 12,
    step_join = 13,
    step_talk = 14,
    step_leave = 15,
    step_logout = 16,
    step_shutdown = 17,
    step_uninitialize = 18
};

/* Waits, in milliseconds. */
#define WAIT_RESPONSE_MS 30000
#define WAIT_STATE_MS 30000
#define WAIT_OTHER_MS 20000

static volatile sig_atomic_t interrupted = 0;
static volatile int notifications = 0;
/* The notification callback's count, for waiting until a message is queued
 * instead of looking every few milliseconds. */
static pthread_mutex_t queued_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t queued_cond = PTHREAD_COND_INITIALIZER;
static unsigned long queued = 0;

/* What the events told so far. */
static struct {
    int login_state;
    int media_state;
    int others_present;
    int others_heard;
    int session_removed;
    int group_removed;
} seen = {-1, -1, 0, 0, 0, 0};

static void on_signal(int sig) {
    (void)sig;
    interrupted = 1;
}

static void on_notification(void *cookie) {
    (void)cookie;
    pthread_mutex_lock(&queued_lock);
    notifications++;
    queued++;
    pthread_cond_signal(&queued_cond);
    pthread_mutex_unlock(&queued_lock);
}

static unsigned long queued_count(void) {
    unsigned long n;
    pthread_mutex_lock(&queued_lock);
    n = queued;
    pthread_mutex_unlock(&queued_lock);
    return n;
}

/* Waits up to ms for a notification after the count seen. */
static void wait_queued(unsigned long seen_count, double ms) {
    struct timespec until;
    long ns;
    clock_gettime(CLOCK_REALTIME, &until);
    ns = until.tv_nsec + (long)(ms * 1e6);
    until.tv_sec += ns / 1000000000L;
    until.tv_nsec = ns % 1000000000L;
    pthread_mutex_lock(&queued_lock);
    while (queued == seen_count)
        if (pthread_cond_timedwait(&queued_cond, &queued_lock, &until) != 0) break;
    pthread_mutex_unlock(&queued_lock);
}

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static const char *text(const char *s) { return s ? s : ""; }

static void print_response(const hn_resp_base *r) {
    printf("response %s rc=%d status=%d \"%s\"", hn_get_response_type_string(r->type), r->return_code, r->status_code,
           text(r->status_string));
    switch (r->type) {
    case resp_connector_create: {
        const hn_resp_connector_create *c = (const hn_resp_connector_create *)r;
        printf(" connector=%s version=%s", text(c->connector_handle), text(c->version_id));
        break;
    }
    case resp_account_login: {
        const hn_resp_account_login *l = (const hn_resp_account_login *)r;
        printf(" account=%s uri=%s display_name=\"%s\"", text(l->account_handle), text(l->uri),
               text(l->display_name));
        break;
    }
    case resp_session_create: {
        const hn_resp_session_create *s = (const hn_resp_session_create *)r;
        printf(" group=%s session=%s", text(s->sessiongroup_handle), text(s->session_handle));
        break;
    }
    default:
        break;
    }
    printf("\n");
}

static void print_event(const hn_evt_base *e) {
    printf("event %s", hn_get_event_type_string(e->type));
    switch (e->type) {
    case evt_account_login_state_change: {
        const hn_evt_account_login_state_change *l = (const hn_evt_account_login_state_change *)e;
        printf(" state=%d status=%d \"%s\" account=%s", l->state, l->status_code, text(l->status_string),
               text(l->account_handle));
        seen.login_state = l->state;
        break;
    }
    case evt_sessiongroup_added: {
        const hn_evt_sessiongroup_added *g = (const hn_evt_sessiongroup_added *)e;
        printf(" group=%s account=%s", text(g->sessiongroup_handle), text(g->account_handle));
        break;
    }
    case evt_sessiongroup_updated:
        printf(" group=%s", text(((const hn_evt_sessiongroup_updated *)e)->sessiongroup_handle));
        break;
    case evt_sessiongroup_removed:
        printf(" group=%s", text(((const hn_evt_sessiongroup_removed *)e)->sessiongroup_handle));
        seen.group_removed = 1;
        break;
    case evt_session_added: {
        const hn_evt_session_added *s = (const hn_evt_session_added *)e;
        printf(" group=%s session=%s uri=%s channel=%d", text(s->sessiongroup_handle), text(s->session_handle),
               text(s->uri), s->is_channel);
        break;
    }
    case evt_session_updated: {
        const hn_evt_session_updated *s = (const hn_evt_session_updated *)e;
        printf(" session=%s uri=%s transmit=%d", text(s->session_handle), text(s->uri), s->transmit_enabled);
        break;
    }
    case evt_session_removed: {
        const hn_evt_session_removed *s = (const hn_evt_session_removed *)e;
        printf(" group=%s session=%s uri=%s", text(s->sessiongroup_handle), text(s->session_handle), text(s->uri));
        seen.session_removed = 1;
        break;
    }
    case evt_media_stream_updated: {
        const hn_evt_media_stream_updated *m = (const hn_evt_media_stream_updated *)e;
        printf(" session=%s state=%d status=%d \"%s\"", text(m->session_handle), m->state, m->status_code,
               text(m->status_string));
        if (m->call_stats)
            printf(" CallStats received=%d expected=%d sent=%d codec=%s", m->call_stats->incoming_received,
                   m->call_stats->incoming_expected, m->call_stats->outgoing_sent, text(m->call_stats->codec_name));
        seen.media_state = m->state;
        break;
    }
    case evt_text_stream_updated: {
        const hn_evt_text_stream_updated *t = (const hn_evt_text_stream_updated *)e;
        printf(" session=%s state=%d status=%d", text(t->session_handle), t->state, t->status_code);
        break;
    }
    case evt_participant_added: {
        const hn_evt_participant_added *p = (const hn_evt_participant_added *)e;
        printf(" session=%s participant=%s current_user=%d", text(p->session_handle), text(p->participant_uri),
               p->is_current_user);
        if (!p->is_current_user) seen.others_present++;
        break;
    }
    case evt_participant_updated: {
        const hn_evt_participant_updated *p = (const hn_evt_participant_updated *)e;
        printf(" session=%s participant=%s current_user=%d speaking=%d energy=%.2f", text(p->session_handle),
               text(p->participant_uri), p->is_current_user, p->is_speaking, p->energy);
        if (!p->is_current_user && p->is_speaking) seen.others_heard = 1;
        /* An update tells another is there even when its arrival was not told. */
        if (!p->is_current_user && seen.others_present == 0) seen.others_present = 1;
        break;
    }
    case evt_participant_removed: {
        const hn_evt_participant_removed *p = (const hn_evt_participant_removed *)e;
        printf(" session=%s participant=%s current_user=%d reason=%d", text(p->session_handle),
               text(p->participant_uri), p->is_current_user, p->reason);
        if (!p->is_current_user && seen.others_present > 0) seen.others_present--;
        break;
    }
    default:
        break;
    }
    printf("\n");
}

/* Takes and prints what is queued for up to ms; a response of type want
 * (resp_none: none wanted) is handed back instead of destroyed. With
 * until_taken, it returns as soon as it took something and the queue is
 * empty again (the caller looks at what changed). */
static hn_resp_base *pump_messages(double ms, hn_response_type want, int until_taken) {
    const double end = now_ms() + ms;
    int taken = 0;
    for (;;) {
        hn_message_base *message = NULL;
        /* Read before looking, so a message queued after the look is not
         * waited past. */
        const unsigned long seen_count = queued_count();
        int r = hn_get_message(&message);
        if (r == 0 && message != NULL) {
            if (message->type == msg_response) {
                hn_resp_base *response = (hn_resp_base *)message;
                print_response(response);
                fflush(stdout);
                if (want != resp_none && response->type == want) return response;
            } else if (message->type == msg_event) {
                print_event((const hn_evt_base *)message);
                fflush(stdout);
            }
            hn_destroy_message(message);
            taken = 1;
            continue;
        }
        if (until_taken && taken) return NULL;
        {
            const double left = end - now_ms();
            if (left <= 0) return NULL;
            /* hn_wait_for_message has no bound: wait for the next
             * notification, at most 100 ms so Ctrl-C is seen soon. */
            wait_queued(seen_count, left < 100 ? left : 100);
        }
    }
}

static hn_resp_base *pump(double ms, hn_response_type want) { return pump_messages(ms, want, 0); }

/* Takes what comes for at most ms (at most 100 ms, so an interruption is
 * seen soon), returning once something was taken. */
static void pump_some(double ms) { pump_messages(ms < 100 ? ms : 100, resp_none, 1); }

/* Issues a request and waits for its response; NULL when it was refused or
 * did not come, or when it failed (then it is destroyed here). */
static hn_resp_base *call(hn_req_base *request, hn_response_type type) {
    hn_resp_base *response;
    int r = hn_issue_request(request);
    if (r != 0) {
        printf("request %s not issued: %d\n", hn_get_response_type_string(type), r);
        destroy_req(request);
        return NULL;
    }
    response = pump(WAIT_RESPONSE_MS, type);
    if (response == NULL) {
        printf("no %s response within %d ms\n", hn_get_response_type_string(type), WAIT_RESPONSE_MS);
        return NULL;
    }
    if (response->return_code != 0) {
        hn_destroy_message(&response->message);
        return NULL;
    }
    return response;
}

/* Pumps until *flag == value or ms pass (or an interruption, when asked). */
static int wait_for(const volatile int *flag, int value, double ms, int stop_on_interrupt) {
    const double end = now_ms() + ms;
    while (*flag != value) {
        if (now_ms() >= end) return 0;
        if (stop_on_interrupt && interrupted) return 0;
        pump_some(end - now_ms());
    }
    return 1;
}

static int usage(void) {
    fprintf(stderr,
            "usage: halyn_demo --server URL --account NAME [--channel URI] [--say tone:HZ|FILE.wav]\n"
            "                  [--hear FILE.wav] [--seconds N] [--log-level N]   (password in HALYN_DEMO_PASSWORD)\n");
    return step_usage;
}

int main(int argc, char **argv) {
    const char *server = NULL, *account = NULL, *channel = NULL, *say = NULL, *hear = NULL, *password;
    long seconds = 8, log_level = 0;
    int i, status = step_ok;
    char *connector = NULL, *account_handle = NULL, *session = NULL, *group = NULL;
    hn_sdk_config config;
    hn_resp_base *response;
    struct sigaction action;

    /* Every option takes a value: they go in pairs. */
    for (i = 1; i < argc; i += 2) {
        const char *value = i + 1 < argc ? argv[i + 1] : NULL;
        if (value == NULL) return usage();
        if (strcmp(argv[i], "--server") == 0)
            server = value;
        else if (strcmp(argv[i], "--account") == 0)
            account = value;
        else if (strcmp(argv[i], "--channel") == 0)
            channel = value;
        else if (strcmp(argv[i], "--say") == 0)
            say = value;
        else if (strcmp(argv[i], "--hear") == 0)
            hear = value;
        else if (strcmp(argv[i], "--seconds") == 0) {
            char *end = NULL;
            seconds = strtol(value, &end, 10);
            if (end == value || *end != '\0' || seconds < 1 || seconds > 600) return usage();
        } else if (strcmp(argv[i], "--log-level") == 0) {
            char *end = NULL;
            log_level = strtol(value, &end, 10);
            if (end == value || *end != '\0' || log_level < 0 || log_level > 5) return usage();
        } else
            return usage();
    }
    password = getenv("HALYN_DEMO_PASSWORD");
    if (server == NULL || account == NULL) return usage();
    if (password == NULL || *password == '\0') {
        fprintf(stderr, "halyn_demo: set HALYN_DEMO_PASSWORD to the account's password\n");
        return step_usage;
    }
    if (say || hear) {
        setenv("HALYN_AUDIO_BACKEND", "virtual", 1);
        if (say) setenv("HALYN_VIRTUAL_CAPTURE", say, 1);
        if (hear) setenv("HALYN_VIRTUAL_RENDER", hear, 1);
    }
    memset(&action, 0, sizeof action);
    action.sa_handler = on_signal;
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    setvbuf(stdout, NULL, _IOLBF, 0);

    if (hn_get_default_config(&config) != 0) return step_initialize;
    config.callback_cookie = &config;
    config.notification_callback = on_notification;
    if (hn_initialize2(&config) != 0) {
        printf("hn_initialize2 failed\n");
        return step_initialize;
    }
    printf("initialized %s\n", text(hn_get_sdk_version_info()));

    {
        hn_req_connector_create *r = NULL;
        hn_req_connector_create_create(&r);
        r->acct_mgmt_server = hn_strdup(server);
        r->client_name = hn_strdup("halyn_demo");
        r->log_level = (int)log_level;
        response = call(&r->base, resp_connector_create);
        if (response == NULL) {
            status = step_connector;
            goto uninitialize;
        }
        connector = hn_strdup(((hn_resp_connector_create *)response)->connector_handle);
        hn_destroy_message(&response->message);
    }

    {
        hn_req_account_login *r = NULL;
        hn_req_account_login_create(&r);
        r->connector_handle = hn_strdup(connector);
        r->account_name = hn_strdup(account);
        r->account_password = hn_strdup(password);
        response = call(&r->base, resp_account_login);
        if (response == NULL) {
            status = step_login;
            goto shutdown;
        }
        account_handle = hn_strdup(((hn_resp_account_login *)response)->account_handle);
        hn_destroy_message(&response->message);
        if (!wait_for(&seen.login_state, 1, WAIT_STATE_MS, 0)) {
            printf("not logged in within %d ms\n", WAIT_STATE_MS);
            status = step_login;
            goto logout;
        }
    }

    if (channel != NULL) {
        hn_req_session_create *r = NULL;
        hn_req_session_create_create(&r);
        r->account_handle = hn_strdup(account_handle);
        r->uri = hn_strdup(channel);
        r->connect_audio = 1;
        r->connect_text = 1;
        response = call(&r->base, resp_session_create);
        if (response == NULL) {
            status = step_join;
            goto logout;
        }
        session = hn_strdup(((hn_resp_session_create *)response)->session_handle);
        group = hn_strdup(((hn_resp_session_create *)response)->sessiongroup_handle);
        hn_destroy_message(&response->message);
        if (!wait_for(&seen.media_state, 2, WAIT_STATE_MS, 1)) {
            printf("media not connected within %d ms\n", WAIT_STATE_MS);
            status = step_join;
            goto leave;
        }
        printf("talking: waiting for another participant\n");
        {
            const double end = now_ms() + WAIT_OTHER_MS;
            while (seen.others_present == 0 && !interrupted && now_ms() < end) pump_some(end - now_ms());
        }
        if (seen.others_present == 0) {
            printf("nobody else came within %d ms\n", WAIT_OTHER_MS);
            status = step_talk;
        }
        if (!interrupted) {
            /* Talk even alone: what the other said may still be heard. */
            const double end = now_ms() + seconds * 1000.0;
            printf("talking for %ld s\n", seconds);
            while (!interrupted && now_ms() < end) pump_some(end - now_ms());
            if (!seen.others_heard) printf("the other participant was never seen speaking\n");
        }
    leave:
        if (session != NULL) {
            hn_req_session_terminate *t = NULL;
            hn_req_session_terminate_create(&t);
            t->session_handle = hn_strdup(session);
            response = call(&t->base, resp_session_terminate);
            if (response == NULL) {
                if (status == step_ok) status = step_leave;
            } else {
                hn_destroy_message(&response->message);
                /* The group outlives its last session: end it too. */
                hn_req_sessiongroup_terminate *g = NULL;
                hn_req_sessiongroup_terminate_create(&g);
                g->sessiongroup_handle = hn_strdup(group);
                response = call(&g->base, resp_sessiongroup_terminate);
                if (response != NULL) hn_destroy_message(&response->message);
                if (!wait_for(&seen.group_removed, 1, WAIT_STATE_MS, 0) && status == step_ok) {
                    printf("session group not removed within %d ms\n", WAIT_STATE_MS);
                    status = step_leave;
                }
            }
        }
    }

logout:
    if (account_handle != NULL) {
        hn_req_account_logout *r = NULL;
        hn_req_account_logout_create(&r);
        r->account_handle = hn_strdup(account_handle);
        response = call(&r->base, resp_account_logout);
        if (response == NULL) {
            if (status == step_ok) status = step_logout;
        } else {
            hn_destroy_message(&response->message);
            if (!wait_for(&seen.login_state, 0, WAIT_STATE_MS, 0) && status == step_ok) {
                printf("not logged out within %d ms\n", WAIT_STATE_MS);
                status = step_logout;
            }
        }
    }

shutdown:
    if (connector != NULL) {
        hn_req_connector_initiate_shutdown *r = NULL;
        hn_req_connector_initiate_shutdown_create(&r);
        r->connector_handle = hn_strdup(connector);
        response = call(&r->base, resp_connector_initiate_shutdown);
        if (response == NULL) {
            if (status == step_ok) status = step_shutdown;
        } else {
            hn_destroy_message(&response->message);
        }
    }
    /* What came after the last response. */
    pump(200, resp_none);

uninitialize:
    hn_free(session);
    hn_free(group);
    hn_free(account_handle);
    hn_free(connector);
    if (hn_uninitialize() != 0 && status == step_ok) status = step_uninitialize;
    if (hn_on_application_exit() != 0 && status == step_ok) status = step_uninitialize;
    printf("done: %s (%d notifications)\n", status == step_ok ? "ok" : "failed", notifications);
    return status;
}
