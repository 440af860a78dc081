// The synchronous HTTP GET behind hn_get_http and hn_free_http.
#pragma once

int hn_get_http_internal(const char *url, unsigned int *status, char **content, unsigned long *content_length,
                         char **content_type, unsigned long *content_type_length);
void hn_free_http_internal(char **content, char **content_type);
