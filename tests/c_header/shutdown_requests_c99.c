/* Requests issued just before hn_uninitialize: each is answered or released,
 * so after every shutdown the application's counting allocator is back where
 * it started. argv[1]: quick (50 cycles of 10 requests and an immediate
 * shutdown) | slow-callback (a notification callback that sleeps 3.5 s once
 * holds the command handler past the shutdown's wait). */
#define _POSIX_C_SOURCE 200809L
#include "c99_support.h"

static int slept = 0;
static void sleepy(void *cookie) {
    (void)cookie;
    if (!__atomic_exchange_n(&slept, 1, __ATOMIC_SEQ_CST)) c99_pause_ms(3500);
}

static int issue_requests(int count) {
    int i, refused = 0;
    for (i = 0; i < count; i++) {
        hn_req_connector_create *request = NULL;
        hn_req_connector_create_create(&request);
        if (!request || hn_issue_request(&request->base) != 0) refused++;
    }
    return refused;
}

int main(int argc, char **argv) {
    hn_sdk_config config;
    int failures = 0, cycles, cycle;
    long baseline;

    if (argc < 2) return 1;
    cycles = strcmp(argv[1], "quick") == 0 ? 50 : 1;
    baseline = c99_live_blocks();
    for (cycle = 0; cycle < cycles; cycle++) {
        long left;
        C99_CHECK(hn_get_default_config(&config) == 0);
        c99_use_counting_hooks(&config);
        if (strcmp(argv[1], "slow-callback") == 0) config.notification_callback = sleepy;
        C99_CHECK(hn_initialize2(&config) == 0);
        if (config.notification_callback) {
            /* The first answer puts the command handler to sleep in the
             * callback; the next ten wait behind it. */
            int waited;
            C99_CHECK(issue_requests(1) == 0);
            for (waited = 0; waited < 500 && !__atomic_load_n(&slept, __ATOMIC_SEQ_CST); waited++) c99_pause_ms(10);
            C99_CHECK(__atomic_load_n(&slept, __ATOMIC_SEQ_CST));
        }
        C99_CHECK(issue_requests(10) == 0);
        C99_CHECK(hn_uninitialize() == 0);
        left = c99_live_blocks() - baseline;
        if (left != 0) {
            printf("cycle %d: %ld blocks left\n", cycle, left);
            failures++;
            break;
        }
    }
    C99_CHECK(hn_on_application_exit() == 0);
    return failures;
}
