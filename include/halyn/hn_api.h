/* Record functions shared by every type: texts and text lists, release of
 * any request or response, the XML conversions, type names and error texts.
 *
 * Every text a record holds comes from the library allocator (hn_strdup);
 * attach no other memory to a record the library will release. */
#ifndef HALYN_HN_API_H
#define HALYN_HN_API_H

#include "hn_api_base.h"
#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* *out becomes a copy of text (NULL for NULL), which is also returned; a NULL
 * out does nothing and returns NULL. */
HN_EXPORT char *hn_string_create_internal(const char *text, char **out);
HN_EXPORT void hn_string_free_internal(char *text);

/* *cookie becomes a copy of value (NULL for NULL); free releases the text
 * *cookie points to. */
HN_EXPORT void hn_cookie_create(const char *value, char **cookie);
HN_EXPORT void hn_cookie_free(char **cookie);

/* A NULL-terminated list: for count > 0, count + 1 NULL slots; otherwise
 * NULL. Free releases every text up to the first NULL slot, then the array. */
HN_EXPORT void hn_string_list_create(int count, char ***list);
HN_EXPORT void hn_string_list_free(char **list);

/* Release any request (never issued) or any response with its request. */
HN_EXPORT void destroy_req(hn_req_base *request);
HN_EXPORT void destroy_resp(hn_resp_base *response);

/* A new response of the request's type (NULL for NULL or an unregistered type). */
HN_EXPORT hn_resp_base *hn_get_response_for(const hn_req_base *request);
HN_EXPORT hn_resp_base *hn_create_resp(hn_response_type type);

/* Registers every request and response type and binds every handler; call it
 * before converting XML of types no create function has registered. Returns 0. */
HN_EXPORT int hn_register_all_requests(void);

/* Store the record's XML in *xml (release it with hn_free); NULL arguments or
 * a record of the wrong kind store nothing. */
HN_EXPORT void hn_request_to_xml(void *request, char **xml);
HN_EXPORT void hn_response_to_xml(void *response, char **xml);

/* Read a record from XML: returns its type and stores it, or returns 0 and,
 * when error is given, stores "Error <code>" (release with hn_free). */
HN_EXPORT hn_request_type hn_xml_to_request(const char *xml, void **request, char **error);
HN_EXPORT hn_response_type hn_xml_to_response(const char *xml, void **response, char **error);

/* The kind named by the root element; msg_none for anything else. */
HN_EXPORT hn_message_type hn_get_message_type(const char *xml);

/* Constant names and texts, never NULL and never released; "" outside the
 * tables. */
HN_EXPORT const char *hn_get_request_type_string(hn_request_type type);
HN_EXPORT const char *hn_get_response_type_string(hn_response_type type);
HN_EXPORT const char *hn_get_event_type_string(hn_event_type type);
HN_EXPORT const char *hn_get_error_string(int code);

/* Releases a text handed out by the XML conversions; NULL is ignored. */
HN_EXPORT void hn_free(void *text);

HN_EXTERN_C_END

#endif
