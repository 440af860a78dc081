/* hn_wait_for_message without a time-out (0 or -1) while nothing happens:
 * the waiting thread blocks instead of spinning, and returns once a message
 * is queued, or with 1012 at shutdown. argv[1]: zero | minus-one. */
#define _POSIX_C_SOURCE 200809L
#include "c99_support.h"

#include <pthread.h>
#include <sys/resource.h>

static int waitArgument = 0;
static int waitResult = -99;

static void *waiter(void *unused) {
    (void)unused;
    waitResult = hn_wait_for_message(waitArgument);
    return NULL;
}

static double cpu_ms(void) {
    struct rusage use;
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec * 1000.0 + use.ru_utime.tv_usec / 1000.0 + use.ru_stime.tv_sec * 1000.0 +
           use.ru_stime.tv_usec / 1000.0;
}

int main(int argc, char **argv) {
    hn_sdk_config config;
    hn_req_connector_create *request = NULL;
    hn_message_base *message;
    pthread_t thread;
    double before, used;
    int failures = 0;

    if (argc < 2) return 1;
    waitArgument = strcmp(argv[1], "zero") == 0 ? 0 : -1;
    C99_CHECK(hn_get_default_config(&config) == 0);
    C99_CHECK(hn_initialize2(&config) == 0);
    C99_CHECK(pthread_create(&thread, NULL, waiter, NULL) == 0);
    before = cpu_ms();
    c99_pause_ms(500);
    used = cpu_ms() - before;
    if (used > 100.0) {
        printf("500 ms of waiting cost %.0f ms of CPU\n", used);
        failures++;
    }
    hn_req_connector_create_create(&request);
    C99_CHECK(request && hn_issue_request(&request->base) == 0);
    pthread_join(thread, NULL);
    C99_CHECK(waitResult == 0);
    message = c99_take(2000);
    C99_CHECK(message != NULL);
    if (message) hn_destroy_message(message);
    /* A waiter at shutdown leaves with 1012. */
    C99_CHECK(pthread_create(&thread, NULL, waiter, NULL) == 0);
    c99_pause_ms(50);
    C99_CHECK(hn_uninitialize() == 0);
    pthread_join(thread, NULL);
    C99_CHECK(waitResult == 1012);
    return failures;
}
