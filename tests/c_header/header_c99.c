/* Compiled as strict C99: the public header must not need C++ or extensions. */
#include <halyn/halyn.h>

#include <stddef.h>
#include <stdio.h>

int main(void) {
    int failures = 0;
    if (sizeof(void *) == 8 && sizeof(hn_sdk_config) != 536) {
        printf("hn_sdk_config is %u bytes\n", (unsigned)sizeof(hn_sdk_config));
        failures++;
    }
    if (offsetof(hn_sdk_config, pool_at_start) != 344 || offsetof(hn_sdk_config, reserved_6) != 528) {
        printf("hn_sdk_config layout differs\n");
        failures++;
    }
    return failures;
}
