/* What the small C99 applications of these tests share: a counting allocator
 * to install as the library's hooks, short sleeps, a free loopback port and
 * a bounded wait for a message. Only halyn.h and the C library. */
#ifndef HALYN_C99_SUPPORT_H
#define HALYN_C99_SUPPORT_H

#include <halyn/halyn.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

/* Blocks the hooks handed out and did not get back. */
static long c99_live = 0;
static inline void *c99_malloc(size_t n) {
    void *p = malloc(n);
    if (p) __atomic_add_fetch(&c99_live, 1, __ATOMIC_RELAXED);
    return p;
}
static inline void c99_free(void *p) {
    if (p) __atomic_sub_fetch(&c99_live, 1, __ATOMIC_RELAXED);
    free(p);
}
static inline void *c99_realloc(void *p, size_t n) {
    void *q = realloc(p, n);
    if (!p && q) __atomic_add_fetch(&c99_live, 1, __ATOMIC_RELAXED);
    if (p && !q && n == 0) __atomic_sub_fetch(&c99_live, 1, __ATOMIC_RELAXED);
    return q;
}
static inline void *c99_calloc(size_t c, size_t n) {
    void *p = calloc(c, n);
    if (p) __atomic_add_fetch(&c99_live, 1, __ATOMIC_RELAXED);
    return p;
}
static inline long c99_live_blocks(void) { return __atomic_load_n(&c99_live, __ATOMIC_RELAXED); }

static inline void c99_use_counting_hooks(hn_sdk_config *config) {
    config->malloc_hook = c99_malloc;
    config->free_hook = c99_free;
    config->realloc_hook = c99_realloc;
    config->calloc_hook = c99_calloc;
}

static inline void c99_pause_ms(long ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

static inline double c99_now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

static inline int c99_free_port(void) {
    struct sockaddr_in a;
    socklen_t len = sizeof a;
    int s = socket(AF_INET, SOCK_STREAM, 0), port = 0;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s, (struct sockaddr *)&a, sizeof a) == 0 && getsockname(s, (struct sockaddr *)&a, &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

static inline int c99_listening(int port) {
    struct sockaddr_in a;
    int s = socket(AF_INET, SOCK_STREAM, 0), ok;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((unsigned short)port);
    ok = connect(s, (struct sockaddr *)&a, sizeof a) == 0;
    close(s);
    return ok;
}

/* The stand-in voice service of the fixtures on a free loopback port,
 * answering every request with reply; option and value (may be NULL) are
 * one more argument pair. Returns the process (0 on failure) and fills in
 * the port and the reply file to remove afterwards. */
typedef struct c99_service {
    pid_t pid;
    int port;
    char replyPath[64];
} c99_service;

static inline int c99_start_service(c99_service *service, const char *script, const char *reply, const char *option,
                                    const char *value) {
    char portText[16];
    FILE *f;
    int i;
    service->port = c99_free_port();
    snprintf(service->replyPath, sizeof service->replyPath, "/tmp/halyn_c99_reply_%d.txt", (int)getpid());
    snprintf(portText, sizeof portText, "%d", service->port);
    f = fopen(service->replyPath, "wb");
    if (!f) return 0;
    fputs(reply, f);
    fclose(f);
    service->pid = fork();
    if (service->pid == 0) {
        if (option)
            execlp("python3", "python3", script, "--port", portText, "--reply", service->replyPath, option, value,
                   (char *)NULL);
        else
            execlp("python3", "python3", script, "--port", portText, "--reply", service->replyPath, (char *)NULL);
        _exit(127);
    }
    for (i = 0; i < 500 && !c99_listening(service->port); i++) c99_pause_ms(10);
    return service->pid > 0 && c99_listening(service->port);
}

static inline void c99_stop_service(c99_service *service) {
    if (service->pid > 0) {
        kill(service->pid, SIGTERM);
        waitpid(service->pid, NULL, 0);
    }
    remove(service->replyPath);
}

/* The next message, waiting up to ms milliseconds; NULL when none came. */
static inline hn_message_base *c99_take(long ms) {
    hn_message_base *message = NULL;
    double until = c99_now_ms() + ms;
    for (;;) {
        if (hn_get_message(&message) == 0 && message) return message;
        if (c99_now_ms() > until) return NULL;
        c99_pause_ms(5);
    }
}

#define C99_CHECK(condition)                                                     \
    do {                                                                         \
        if (!(condition)) {                                                      \
            printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            failures++;                                                          \
        }                                                                        \
    } while (0)

#endif
