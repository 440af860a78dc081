/* An application that installs allocator hooks and ends in each of the ways
 * an application may: returning from main while initialised, after
 * hn_uninitialize alone, or releasing after initialisation a record it made
 * before. The process must end with status 0, never abort in a release.
 * argv[1]: initialised | uninitialised | record-before. */
#define _POSIX_C_SOURCE 200809L
#include "c99_support.h"

int main(int argc, char **argv) {
    hn_sdk_config config;
    hn_req_connector_create *early = NULL;
    int failures = 0;

    if (argc < 2) return 1;
    if (strcmp(argv[1], "record-before") == 0) {
        hn_req_connector_create_create(&early);
        C99_CHECK(early != NULL);
        if (early) early->client_name = hn_strdup("made before the hooks");
    }
    C99_CHECK(hn_get_default_config(&config) == 0);
    c99_use_counting_hooks(&config);
    C99_CHECK(hn_initialize2(&config) == 0);
    if (strcmp(argv[1], "initialised") == 0) return failures;

    if (early) destroy_req(&early->base);
    C99_CHECK(hn_uninitialize() == 0);
    if (strcmp(argv[1], "uninitialised") == 0) return failures;

    C99_CHECK(hn_on_application_exit() == 0);
    C99_CHECK(c99_live_blocks() == 0);
    return failures;
}
