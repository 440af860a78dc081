/* A small voice application over libhalyn.so: it logs an account in, joins
 * a channel, talks and listens for a while, leaves, logs out and shuts
 * down, printing one line for every response and event it takes, and a
 * line starting "== " for every step as it happens.
 *
 *   halyn_demo --server URL --account NAME [--channel URI] [--say tone:HZ|FILE.wav]
 *              [--hear FILE.wav] [--capture DEVICE] [--render DEVICE] [--seconds N]
 *              [--log-level N]
 *   halyn_demo --list-devices
 *
 * The password comes from HALYN_DEMO_PASSWORD, never the command line.
 * --say and --hear run the library on its virtual audio devices (no sound
 * card needed); a value the library cannot use stops the demo before the
 * road (exit 2). Without them the machine's own devices are used:
 * --list-devices lists them, --capture and --render choose one by its id.
 * Without --channel it only logs in and out. --seconds (default 8) counts
 * from the moment another participant is in the channel. --log-level (0 to
 * 5, default 2: errors and warnings) is the library's; its log files go to
 * the library's logs folder ($XDG_STATE_HOME/Halyn/logs). Every wait is
 * bounded and ends early when what it waits on has ended; the exit status
 * names the step that failed (see enum step), or is 128 + the signal when a
 * SIGINT or SIGTERM cut the road short. */
#define _POSIX_C_SOURCE 200809L

#include <halyn/halyn.h>

#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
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

static const char *step_name(int status) {
    switch (status) {
    case step_usage:
        return "the options";
    case step_initialize:
        return "initialize";
    case step_connector:
        return "connector";
    case step_login:
        return "login";
    case step_join:
        return "join";
    case step_talk:
        return "talk";
    case step_leave:
        return "leave";
    case step_logout:
        return "logout";
    case step_shutdown:
        return "shutdown";
    case step_uninitialize:
        return "uninitialize";
    default:
        return "?";
    }
}

/* The states' words, as hn_api_events.h numbers them. */
static const char *login_state_name(int state) {
    static const char *const names[] = {"logged out", "logged in", "logging in", "logging out"};
    return state >= 0 && state < 4 ? names[state] : "unknown";
}
static const char *media_state_name(int state) {
    static const char *const names[] = {"none", "disconnected", "connected",  "ringing",
                                        "hold", "refer",        "connecting", "disconnecting"};
    return state >= 0 && state < 8 ? names[state] : "unknown";
}
static const char *text_state_name(int state) {
    static const char *const names[] = {"disconnected", "connected", "connecting", "disconnecting"};
    return state >= 0 && state < 4 ? names[state] : "unknown";
}
static const char *removed_reason_name(int reason) {
    static const char *const names[] = {"left", "timeout", "kicked", "banned"};
    return reason >= 0 && reason < 4 ? names[reason] : "unknown";
}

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

/* The library's first word on an audio setting it refused (a warning whose
 * message starts with the setting's name), taken from its log. */
static pthread_mutex_t refusal_lock = PTHREAD_MUTEX_INITIALIZER;
static char refusal[512];

/* What the events told so far. */
static struct {
    int login_state;
    int media_state;
    int media_status;
    char media_status_text[128];
    int others_present;
    int others_heard;
    int session_removed;
    int group_removed;
} seen = {-1, -1, 0, "", 0, 0, 0, 0};

/* The first signal names the interruption; a second (the demo script's
 * SIGTERM after a Ctrl-C) changes nothing. */
static void on_signal(int sig) {
    if (!interrupted) interrupted = sig;
}

static void on_notification(void *cookie) {
    (void)cookie;
    pthread_mutex_lock(&queued_lock);
    notifications++;
    queued++;
    pthread_cond_signal(&queued_cond);
    pthread_mutex_unlock(&queued_lock);
}

/* Runs on the library's threads. The line ends with the message, after the
 * source. */
static void on_log_line(const char *source, const char *level, const char *line) {
    const char *message;
    if (source == NULL || level == NULL || line == NULL || strncmp(level, "Warning", 7) != 0) return;
    message = *source ? strstr(line, source) : NULL;
    if (message == NULL) return;
    message += strlen(source);
    if (*message == ' ') message++;
    if (strncmp(message, "HALYN_AUDIO_BACKEND:", 20) != 0 && strncmp(message, "HALYN_VIRTUAL_", 14) != 0) return;
    pthread_mutex_lock(&refusal_lock);
    if (refusal[0] == '\0') {
        strncpy(refusal, message, sizeof refusal - 1);
        refusal[sizeof refusal - 1] = '\0';
    }
    pthread_mutex_unlock(&refusal_lock);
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

/* The first failure in words, for the last line. */
static char failure[256];

static void say_failure(const char *format, ...) {
    char line[sizeof failure];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    printf("== %s\n", line);
    if (failure[0] == '\0') memcpy(failure, line, sizeof failure);
}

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
        printf(" state=%d (%s) status=%d \"%s\" account=%s", l->state, login_state_name(l->state), l->status_code,
               text(l->status_string), text(l->account_handle));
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
        printf(" session=%s state=%d (%s) status=%d \"%s\"", text(m->session_handle), m->state,
               media_state_name(m->state), m->status_code, text(m->status_string));
        if (m->call_stats)
            printf(" CallStats received=%d expected=%d sent=%d codec=%s", m->call_stats->incoming_received,
                   m->call_stats->incoming_expected, m->call_stats->outgoing_sent, text(m->call_stats->codec_name));
        seen.media_state = m->state;
        seen.media_status = m->status_code;
        strncpy(seen.media_status_text, text(m->status_string), sizeof seen.media_status_text - 1);
        break;
    }
    case evt_text_stream_updated: {
        const hn_evt_text_stream_updated *t = (const hn_evt_text_stream_updated *)e;
        printf(" session=%s state=%d (%s) status=%d", text(t->session_handle), t->state, text_state_name(t->state),
               t->status_code);
        break;
    }
    case evt_participant_added: {
        const hn_evt_participant_added *p = (const hn_evt_participant_added *)e;
        printf(" session=%s participant=%s current_user=%d", text(p->session_handle), text(p->participant_uri),
               p->is_current_user);
        if (!p->is_current_user) {
            if (seen.others_present == 0) printf("\n== %s is here", text(p->participant_uri));
            seen.others_present++;
        }
        break;
    }
    case evt_participant_updated: {
        const hn_evt_participant_updated *p = (const hn_evt_participant_updated *)e;
        printf(" session=%s participant=%s current_user=%d speaking=%d energy=%.2f", text(p->session_handle),
               text(p->participant_uri), p->is_current_user, p->is_speaking, p->energy);
        if (!p->is_current_user && p->is_speaking && !seen.others_heard) {
            printf("\n== hearing %s", text(p->participant_uri));
            seen.others_heard = 1;
        }
        /* An update tells another is there even when its arrival was not told. */
        if (!p->is_current_user && seen.others_present == 0) seen.others_present = 1;
        break;
    }
    case evt_participant_removed: {
        const hn_evt_participant_removed *p = (const hn_evt_participant_removed *)e;
        printf(" session=%s participant=%s current_user=%d reason=%d (%s)", text(p->session_handle),
               text(p->participant_uri), p->is_current_user, p->reason, removed_reason_name(p->reason));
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
 * did not come, or when it failed (then it is destroyed here, its status
 * said). */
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
        say_failure("no %s response within %d s", hn_get_response_type_string(type), WAIT_RESPONSE_MS / 1000);
        return NULL;
    }
    if (response->return_code != 0) {
        say_failure("%s failed: %d \"%s\"", hn_get_response_type_string(type), response->status_code,
                    text(response->status_string));
        hn_destroy_message(&response->message);
        return NULL;
    }
    return response;
}

/* Pumps until *flag == value (1), *flag == ended (0: what was waited on has
 * ended; -2 for none), ms pass (0) or, when asked, an interruption (0). */
static int wait_for(const volatile int *flag, int value, int ended, double ms, int stop_on_interrupt) {
    const double end = now_ms() + ms;
    while (*flag != value) {
        if (*flag == ended || now_ms() >= end) return 0;
        if (stop_on_interrupt && interrupted) return 0;
        pump_some(end - now_ms());
    }
    return 1;
}

static int usage(void) {
    fprintf(stderr,
            "usage: halyn_demo --server URL --account NAME [--channel URI] [--say tone:HZ|FILE.wav]\n"
            "                  [--hear FILE.wav] [--capture DEVICE] [--render DEVICE] [--seconds N]\n"
            "                  [--log-level N]   (password in HALYN_DEMO_PASSWORD)\n"
            "       halyn_demo --list-devices\n");
    return step_usage;
}

/* The library's logs folder, where the connector would put its files. */
static void logs_folder(char *out, size_t size) {
    const char *state = getenv("XDG_STATE_HOME"), *home = getenv("HOME");
    if (state != NULL && state[0] == '/')
        snprintf(out, size, "%s/Halyn/logs/", state);
    else
        snprintf(out, size, "%s/.local/state/Halyn/logs/", home && *home ? home : "/tmp");
}

/* One device list; 0 when it came, with the effective device's name and id
 * (each of size bytes). */
static int device_list(int capture, int print, char *effective, char *id, size_t size) {
    hn_resp_base *response;
    int n, i;
    hn_device **devices, *in_use;
    if (capture) {
        hn_req_aux_get_capture_devices *r = NULL;
        hn_req_aux_get_capture_devices_create(&r);
        response = call(&r->base, resp_aux_get_capture_devices);
    } else {
        hn_req_aux_get_render_devices *r = NULL;
        hn_req_aux_get_render_devices_create(&r);
        response = call(&r->base, resp_aux_get_render_devices);
    }
    if (response == NULL) return -1;
    if (capture) {
        const hn_resp_aux_get_capture_devices *c = (const hn_resp_aux_get_capture_devices *)response;
        n = c->capture_device_count, devices = c->capture_devices, in_use = c->effective_capture_device;
    } else {
        const hn_resp_aux_get_render_devices *c = (const hn_resp_aux_get_render_devices *)response;
        n = c->render_device_count, devices = c->render_devices, in_use = c->effective_render_device;
    }
    if (print) printf("%s devices:\n", capture ? "capture" : "render");
    for (i = 0; i < n; i++) {
        if (devices[i] == NULL) continue;
        if (print)
            printf("  %s  \"%s\"\n",
                   devices[i]->type == device_type_specific_device ? text(devices[i]->device) : "(policy)",
                   text(devices[i]->display_name));
    }
    snprintf(effective, size, "%s", in_use && in_use->display_name ? in_use->display_name : "");
    snprintf(id, size, "%s", in_use && in_use->device ? in_use->device : "");
    if (print) printf("  in use: \"%s\"\n", effective);
    hn_destroy_message(&response->message);
    return 0;
}

/* Chooses a device by its id (or "Default System Device", "No Device"). */
static int choose_device(int capture, const char *device) {
    hn_resp_base *response;
    if (capture) {
        hn_req_aux_set_capture_device *r = NULL;
        hn_req_aux_set_capture_device_create(&r);
        r->capture_device_specifier = hn_strdup(device);
        response = call(&r->base, resp_aux_set_capture_device);
    } else {
        hn_req_aux_set_render_device *r = NULL;
        hn_req_aux_set_render_device_create(&r);
        r->render_device_specifier = hn_strdup(device);
        response = call(&r->base, resp_aux_set_render_device);
    }
    if (response == NULL) return -1;
    hn_destroy_message(&response->message);
    return 0;
}

int main(int argc, char **argv) {
    const char *server = NULL, *account = NULL, *channel = NULL, *say = NULL, *hear = NULL, *password = NULL;
    const char *capture = NULL, *render = NULL;
    long seconds = 8, log_level = 2;
    int i, status = step_ok, list_devices = 0;
    double talked_ms = -1;
    char *connector = NULL, *account_handle = NULL, *session = NULL, *group = NULL;
    char folder[1024];
    hn_sdk_config config;
    hn_resp_base *response;
    struct sigaction action;

    /* Every option but --list-devices takes a value. */
    for (i = 1; i < argc;) {
        const char *option = argv[i++];
        const char *value;
        if (strcmp(option, "--list-devices") == 0) {
            list_devices = 1;
            continue;
        }
        value = i < argc ? argv[i++] : NULL;
        if (value == NULL) return usage();
        if (strcmp(option, "--server") == 0)
            server = value;
        else if (strcmp(option, "--account") == 0)
            account = value;
        else if (strcmp(option, "--channel") == 0)
            channel = value;
        else if (strcmp(option, "--say") == 0)
            say = value;
        else if (strcmp(option, "--hear") == 0)
            hear = value;
        else if (strcmp(option, "--capture") == 0)
            capture = value;
        else if (strcmp(option, "--render") == 0)
            render = value;
        else if (strcmp(option, "--seconds") == 0) {
            char *end = NULL;
            seconds = strtol(value, &end, 10);
            if (end == value || *end != '\0' || seconds < 1 || seconds > 600) return usage();
        } else if (strcmp(option, "--log-level") == 0) {
            char *end = NULL;
            log_level = strtol(value, &end, 10);
            if (end == value || *end != '\0' || log_level < 0 || log_level > 5) return usage();
        } else
            return usage();
    }
    if (!list_devices) {
        password = getenv("HALYN_DEMO_PASSWORD");
        if (server == NULL || account == NULL) return usage();
        if (password == NULL || *password == '\0') {
            fprintf(stderr, "halyn_demo: set HALYN_DEMO_PASSWORD to the account's password\n");
            return step_usage;
        }
    }
    if ((say || hear) && (capture || render)) {
        fprintf(
            stderr,
            "halyn_demo: --say/--hear (virtual devices) and --capture/--render (the machine's) exclude each other\n");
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

    /* The log is there before the library starts its audio devices, so that
     * their warnings (a setting it cannot use) are kept and seen here. */
    logs_folder(folder, sizeof folder);
    hn_register_logging_initialization(3, folder, NULL, NULL, (int)log_level, on_log_line);
    if (hn_get_default_config(&config) != 0) return step_initialize;
    config.callback_cookie = &config;
    config.notification_callback = on_notification;
    if (hn_initialize2(&config) != 0) {
        printf("== hn_initialize2 failed\n");
        return step_initialize;
    }
    printf("== initialized %s (log in %s)\n", text(hn_get_sdk_version_info()), folder);

    /* Audio first: a refused setting or a missing device is told before the
     * road. */
    {
        char capture_in_use[256] = "", render_in_use[256] = "", capture_id[256] = "", render_id[256] = "";
        if (capture && choose_device(1, capture) != 0) {
            fprintf(stderr, "halyn_demo: --capture \"%s\": not a capture device (--list-devices lists them)\n",
                    capture);
            status = step_usage;
            goto uninitialize;
        }
        if (render && choose_device(0, render) != 0) {
            fprintf(stderr, "halyn_demo: --render \"%s\": not a render device (--list-devices lists them)\n", render);
            status = step_usage;
            goto uninitialize;
        }
        if (device_list(1, list_devices, capture_in_use, capture_id, sizeof capture_in_use) != 0 ||
            device_list(0, list_devices, render_in_use, render_id, sizeof render_in_use) != 0) {
            status = step_initialize;
            goto uninitialize;
        }
        if (list_devices) goto uninitialize;
        if (say || hear) {
            pthread_mutex_lock(&refusal_lock);
            if (refusal[0] == '\0' &&
                (strcmp(capture_in_use, "Virtual capture") != 0 || strcmp(render_in_use, "Virtual render") != 0))
                snprintf(refusal, sizeof refusal, "the library did not take it (see its log)");
            pthread_mutex_unlock(&refusal_lock);
            if (refusal[0] != '\0') {
                /* The library's words without its fallback: the demo stops. */
                const int render_refused = strncmp(refusal, "HALYN_VIRTUAL_RENDER:", 21) == 0;
                const char *why = strchr(refusal, ':');
                char *fallback = strstr(refusal, "; using ALSA");
                if (fallback) *fallback = '\0';
                why = why && strncmp(refusal, "HALYN_", 6) == 0 ? why + 2 : refusal;
                fprintf(stderr, "halyn_demo: %s %s: %s\n", render_refused ? "--hear" : "--say",
                        render_refused ? text(hear) : text(say), why);
                status = step_usage;
                goto uninitialize;
            }
        } else if (channel != NULL) {
            /* Opened for a moment: ALSA lists "default" even where nothing
             * is behind it. */
            hna_capture_device_t *mic = NULL;
            hna_render_device_t *speaker = NULL;
            int mic_status = 0, speaker_status = 0, ignored = 0;
            const int mic_ok = hna_capture_device_open(capture_id, 48000, 0, 20, &mic, &mic_status) == 0;
            const int speaker_ok = hna_render_device_open(render_id, 48000, 20, &speaker, &speaker_status) == 0;
            if (mic_ok) hna_capture_device_close(mic, &ignored);
            if (speaker_ok) hna_render_device_close(speaker, &ignored);
            if (!mic_ok || !speaker_ok)
                printf(
                    "== no sound device opened (%s \"%s\" %s, %s \"%s\" %s): give --say tone:440 --hear "
                    "FILE.wav, or set HALYN_AUDIO_BACKEND=virtual\n",
                    "capture", capture_id, mic_ok ? "ok" : "failed", "render", render_id, speaker_ok ? "ok" : "failed");
        }
    }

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
        printf("== logging in to %s\n", server);
        response = call(&r->base, resp_account_login);
        if (response == NULL) {
            status = step_login;
            goto shutdown;
        }
        account_handle = hn_strdup(((hn_resp_account_login *)response)->account_handle);
        printf("== signed in as %s\n", text(((hn_resp_account_login *)response)->uri));
        hn_destroy_message(&response->message);
        if (!wait_for(&seen.login_state, 1, 0, WAIT_STATE_MS, 0)) {
            say_failure("not logged in %s", seen.login_state == 0 ? "(logged out)" : "within 30 s");
            status = step_login;
            goto logout;
        }
        printf("== logged in\n");
    }

    if (channel != NULL && !interrupted) {
        hn_req_session_create *r = NULL;
        hn_req_session_create_create(&r);
        r->account_handle = hn_strdup(account_handle);
        r->uri = hn_strdup(channel);
        r->connect_audio = 1;
        r->connect_text = 1;
        printf("== joining %s\n", channel);
        response = call(&r->base, resp_session_create);
        if (response == NULL) {
            status = step_join;
            goto logout;
        }
        session = hn_strdup(((hn_resp_session_create *)response)->session_handle);
        group = hn_strdup(((hn_resp_session_create *)response)->sessiongroup_handle);
        hn_destroy_message(&response->message);
        /* Media that goes back to disconnected has ended: no use waiting on. */
        if (!wait_for(&seen.media_state, 2, 1, WAIT_STATE_MS, 1)) {
            if (interrupted)
                ;
            else if (seen.media_state == 1) {
                /* Its session goes next: take that, rather than have a
                 * terminate refused. */
                wait_for(&seen.session_removed, 1, -2, 1000, 0);
                say_failure("join refused: media disconnected, %d \"%s\"", seen.media_status, seen.media_status_text);
            } else
                say_failure("media not connected within %d s", WAIT_STATE_MS / 1000);
            if (!interrupted) status = step_join;
            goto leave;
        }
        printf("== joined: media connected; waiting for another participant\n");
        {
            const double end = now_ms() + WAIT_OTHER_MS;
            while (seen.others_present == 0 && seen.media_state == 2 && !interrupted && now_ms() < end)
                pump_some(end - now_ms());
        }
        if (seen.others_present == 0 && !interrupted) {
            say_failure("nobody else came within %d s", WAIT_OTHER_MS / 1000);
            status = step_talk;
        }
        if (!interrupted && seen.media_state == 2) {
            /* Talk even alone: what the other said may still be heard. */
            const double start = now_ms(), end = start + seconds * 1000.0;
            printf("== talking: up to %ld s\n", seconds);
            while (!interrupted && seen.media_state == 2 && now_ms() < end) pump_some(end - now_ms());
            talked_ms = now_ms() - start;
            if (interrupted)
                printf("== talk interrupted by %s after %.1f s\n", interrupted == SIGINT ? "SIGINT" : "SIGTERM",
                       talked_ms / 1000);
            else
                printf("== talked %.1f s\n", talked_ms / 1000);
            if (seen.media_state != 2) {
                say_failure("media ended during the talk: %d \"%s\"", seen.media_status, seen.media_status_text);
                if (status == step_ok) status = step_talk;
            }
            if (!seen.others_heard) printf("== the other participant was never seen speaking\n");
        }
    leave:
        if (session != NULL) {
            printf("== leaving\n");
            /* A refused join has ended the session already; its group stays. */
            if (!seen.session_removed) {
                hn_req_session_terminate *t = NULL;
                hn_req_session_terminate_create(&t);
                t->session_handle = hn_strdup(session);
                response = call(&t->base, resp_session_terminate);
            } else {
                response = NULL;
            }
            if (response == NULL && !seen.session_removed) {
                if (status == step_ok) status = step_leave;
            } else {
                if (response != NULL) hn_destroy_message(&response->message);
                /* The group outlives its last session: end it too. */
                hn_req_sessiongroup_terminate *g = NULL;
                hn_req_sessiongroup_terminate_create(&g);
                g->sessiongroup_handle = hn_strdup(group);
                response = call(&g->base, resp_sessiongroup_terminate);
                if (response != NULL) hn_destroy_message(&response->message);
                if (!wait_for(&seen.group_removed, 1, -2, WAIT_STATE_MS, 0)) {
                    say_failure("session group not removed within %d s", WAIT_STATE_MS / 1000);
                    if (status == step_ok) status = step_leave;
                } else {
                    printf("== left\n");
                }
            }
        }
    }

logout:
    if (account_handle != NULL) {
        hn_req_account_logout *r = NULL;
        hn_req_account_logout_create(&r);
        r->account_handle = hn_strdup(account_handle);
        printf("== logging out\n");
        response = call(&r->base, resp_account_logout);
        if (response == NULL) {
            if (status == step_ok) status = step_logout;
        } else {
            hn_destroy_message(&response->message);
            if (!wait_for(&seen.login_state, 0, -2, WAIT_STATE_MS, 0)) {
                say_failure("not logged out within %d s", WAIT_STATE_MS / 1000);
                if (status == step_ok) status = step_logout;
            } else {
                printf("== logged out\n");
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
    if (list_devices && status == step_ok) return 0;
    if (status != step_ok)
        printf("done: failed at %s%s%s (%d notifications)\n", step_name(status), failure[0] ? ": " : "", failure,
               notifications);
    else if (interrupted)
        printf("done: interrupted by %s%s (%d notifications)\n", interrupted == SIGINT ? "SIGINT" : "SIGTERM",
               talked_ms >= 0 ? " during the talk" : "", notifications);
    else
        printf("done: ok (%d notifications)\n", notifications);
    if (status == step_ok && interrupted) status = 128 + interrupted;
    return status;
}
