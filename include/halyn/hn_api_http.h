/* A plain synchronous HTTP GET for the application. */
#ifndef HALYN_HN_API_HTTP_H
#define HALYN_HN_API_HTTP_H

#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* Fetches url (http or https only; certificates are always verified) and
 * blocks until the transfer ends. Returns 0 for any HTTP status, which goes
 * to *status; *content receives the body with a NUL appended (the length
 * counts the body's own bytes only, NUL bytes included) and *content_type the
 * content type as received. Both texts are released with hn_free_http only.
 * On failure both texts are NULL and status and lengths keep their values.
 * No cookie survives between calls. */
HN_EXPORT int hn_get_http(const char *url, unsigned int *status, char **content, unsigned long *content_length,
                          char **content_type, unsigned long *content_type_length);
/* Releases both texts when set and clears both pointers; safe to repeat. */
HN_EXPORT void hn_free_http(char **content, char **content_type);

HN_EXTERN_C_END

#endif
