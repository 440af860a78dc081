/* A log callback that changes the logging set-up from inside itself: one
 * that unregisters logging, and a configuration-record callback that
 * registers a callback of its own. Neither may stop the process; the change
 * takes effect once the callback has returned.
 * argv[1]: unregister | register. */
#define _POSIX_C_SOURCE 200809L
#include "c99_support.h"

static int threeStringLines = 0;
static int cookieLines = 0;
static int cookieSeen = 0;

static void unregistering(const char *source, const char *level, const char *line) {
    (void)source;
    (void)level;
    (void)line;
    threeStringLines++;
    hn_unregister_logging_handler();
}

static void counting(const char *source, const char *level, const char *line) {
    (void)source;
    (void)level;
    (void)line;
    threeStringLines++;
}

static void registering(void *cookie, int level, const char *source, const char *message) {
    (void)level;
    (void)source;
    (void)message;
    if (cookie == &cookieSeen) cookieLines++;
    hn_register_logging_initialization(2, NULL, NULL, NULL, 1, counting);
}

/* One Error line on this thread: a request the library refuses. */
static void log_one_line(void) { hn_issue_request2(NULL); }

int main(int argc, char **argv) {
    hn_sdk_config config;
    int failures = 0;

    if (argc < 2) return 1;
    C99_CHECK(hn_get_default_config(&config) == 0);
    if (strcmp(argv[1], "register") == 0) {
        config.log_callback = registering;
        config.log_callback_level = 1;
        config.callback_cookie = &cookieSeen;
    }
    C99_CHECK(hn_initialize2(&config) == 0);
    if (strcmp(argv[1], "unregister") == 0) {
        hn_register_logging_initialization(2, NULL, NULL, NULL, 1, unregistering);
        log_one_line();
        C99_CHECK(threeStringLines == 1);
        log_one_line();
        C99_CHECK(threeStringLines == 1); /* unregistered by the first line */
    } else {
        log_one_line();
        C99_CHECK(cookieLines == 1);
        C99_CHECK(threeStringLines == 0); /* registered during that line */
        log_one_line();
        C99_CHECK(cookieLines == 1); /* replaced by the new callback */
        C99_CHECK(threeStringLines == 1);
    }
    C99_CHECK(hn_uninitialize() == 0);
    C99_CHECK(hn_on_application_exit() == 0);
    return failures;
}
