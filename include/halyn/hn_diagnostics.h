/* Crash reports kept for this program, the issue-report document, guarded
 * calls and crash tests, and debug access tokens. They run on the calling
 * thread and need no initialisation. Texts they return are made with the
 * library allocator: release them with hn_free. */
#ifndef HALYN_HN_DIAGNOSTICS_H
#define HALYN_HN_DIAGNOSTICS_H

#include <stddef.h>

#include "hn_export.h"

HN_EXTERN_C_BEGIN

/* The crash reports not yet marked handled; 0 while a debugger is attached.
 * Index 0 is the first of them. */
HN_EXPORT int hn_get_crash_dump_count(void);
/* Whether crash reports are made; 1 by default. */
HN_EXPORT void hn_set_crash_dump_generation_enabled(int enabled);
HN_EXPORT int hn_get_crash_dump_generation(void);
/* The report's upload document; NULL for an index outside the list. */
HN_EXPORT char *hn_read_crash_dump(int index);
/* Seconds since the Unix epoch; 0 for an index outside the list. */
HN_EXPORT long hn_get_crash_dump_timestamp(int index);
/* 0 once the report is marked handled (it no longer counts); 1 for an index
 * outside the list. */
HN_EXPORT int hn_delete_crash_dump(int index);

/* The issue-report document wrapping dump (in Base64) with this process's
 * name, the time, the machine description and the library's version texts.
 * NULL arguments count as empty texts. */
HN_EXPORT char *hn_get_report_issue_document(const char *dump, const char *thread_version_info,
                                             const char *dump_extension);

/* function(argument) on the calling thread; its result. name is not used. */
HN_EXPORT unsigned long hn_safe_invoke(unsigned long (*function)(void *), void *argument, char *name);
/* Ends the process for testing crash reports: 0 SIGSEGV, 1 abort (SIGABRT),
 * 2 SIGFPE, 3 SIGILL, 4 SIGBUS. Any other type does nothing and returns 0. */
HN_EXPORT int hn_crash_test(int type);

/* A debug access token: Base64url("{}") "." Base64url(claims) "." Base64url(
 * HMAC-SHA256 of the first two parts under the key_length bytes at key).
 * Claims: "iss", "exp", "hna", "hni", then "sub" when subject is given, "f",
 * and "t" when subject or to is given ("" for a subject without to); texts
 * are JSON-escaped. NULL when issuer, app_id, from or key (with a non-zero
 * key_length) is NULL, or key_length is above INT_MAX. */
HN_EXPORT char *hn_debug_generate_token(const char *issuer, unsigned long expiry, const char *app_id,
                                        unsigned long long instance_id, const char *subject, const char *from,
                                        const char *to, const char *key, size_t key_length);

HN_EXTERN_C_END

#endif
