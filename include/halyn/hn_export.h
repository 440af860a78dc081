/* Export and calling conventions of the Halyn C interface. */
#ifndef HALYN_HN_EXPORT_H
#define HALYN_HN_EXPORT_H

#if defined(__GNUC__)
#define HN_EXPORT __attribute__((visibility("default")))
#else
#define HN_EXPORT
#endif

#ifdef __cplusplus
#define HN_EXTERN_C_BEGIN extern "C" {
#define HN_EXTERN_C_END }
#else
#define HN_EXTERN_C_BEGIN
#define HN_EXTERN_C_END
#endif

#endif
