// The operating-system layer of the runtime: threads, events, clocks, files,
// folders, network interfaces and a few process services. Everything above it
// reaches the system only through these functions; the Linux implementation
// is src/halyn.system/platform_linux.cpp. Every function may be called from any
// thread unless its comment says otherwise.
#pragma once

#include <cstdint>
#include <cstdio>

#include "halyn.system/Set.h"
#include "halyn.system/String.h"
#include "halyn.system/Vector.h"

namespace HalynSystem {

// ---------------------------------------------------------------- threads

typedef enum {
    thread_priority_normal = 0,
    thread_priority_high = 1,
    thread_priority_realtime = 2,
} thread_priority_t;

typedef unsigned long (*thread_proc_t)(void *);

// Thread handles and thread ids are the same value here: the pthread_t.
// Every thread of the library is started through create_thread. It starts
// joinable with SIGPIPE blocked; the priority argument is not applied (a
// thread that needs another priority sets it on itself). A stack size of 0
// keeps the platform default. Returns 0, or the pthread_create error and
// stores nothing.
int create_thread(thread_proc_t proc, void *arg, void **handle);
int create_thread(thread_proc_t proc, void *arg, void **handle, unsigned long stackSize, int priority);
int create_thread(thread_proc_t proc, void *arg, void **handle, unsigned long *id, unsigned long stackSize,
                  int priority);

// Detach the thread; both return ESRCH for a handle that create_thread did not
// give or that was already joined or detached.
int delete_thread(void *handle);
int close_thread_handle(void *handle);

// Waits until the thread's procedure has returned, then joins it exactly once,
// however many threads wait for it. 0 for a null handle or a joined thread;
// ETIMEDOUT when timeoutMs (>= 0) passes first; EDEADLK for the calling
// thread itself; ESRCH for a handle create_thread did not give (or one that a
// join already released). timeoutMs < 0 waits without limit.
int join_thread(void *handle, int timeoutMs);

unsigned long get_current_thread_id();
void *get_current_thread_handle();
void *get_thread_handle_from_id(unsigned long id);

// Names the calling thread when id is its own id (names are cut to the 15
// bytes Linux keeps); another thread cannot be named here (non-zero result).
int set_thread_name(unsigned long id, void *handle, char const *name);
// The calling thread's name into buffer (NUL-terminated, cut to size);
// non-zero when it cannot be read.
int get_current_thread_name(char *buffer, size_t size);

// Scheduling of the calling thread: real-time is SCHED_FIFO when
// RLIMIT_RTPRIO allows it, else the thread stays normal (said once through
// debugPrint); high is five nice steps above the thread's own base; normal
// returns to SCHED_OTHER at the base nice value.
void set_thread_priority(thread_priority_t priority);

// Monotonic sleep of ms milliseconds, resumed after signals.
void sleep(unsigned long ms);

// Control block of a thread started by create_thread. It outlives both the
// thread and every Thread object naming it, so several waiters can join.
struct thread_control;
// The block of a thread create_thread started and nobody joined or detached
// yet, with one reference for the caller; null otherwise.
thread_control *thread_control_acquire(void *handle);
void thread_control_retain(thread_control *control);
void thread_control_release(thread_control *control);
// join_thread's rules, on the block.
int thread_control_join(thread_control *control, int timeoutMs);

// ---------------------------------------------------------------- events

// Auto-reset event: one set releases every thread waiting at that moment, or,
// when nobody waits, the next single wait. A null handle gives -1.
int create_event(void **handle);              // 0, or -1 when it cannot be made
int set_event(void *handle);                  // 0
int wait_event(void *handle, int timeoutMs);  // 0, wait_event_timeout, or an error
// The same to the microsecond (a negative time-out waits for ever).
int wait_event_us(void *handle, int64_t timeoutUs);
int delete_event(void *handle);  // 0
// What wait_event returns when its time-out passed first.
constexpr int wait_event_timeout = 0x40000;

// ---------------------------------------------------------------- clocks

// Local time broken down: full year, month 1-12, day, hour, minute, second,
// millisecond.
struct os_localtime_t {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
    int32_t millisecond;
};

// Monotonic microseconds (CLOCK_MONOTONIC): ticks, timers, waits, deadlines.
// A change of the wall clock never moves it.
uint64_t get_tick_count();
// The same clock in milliseconds.
double get_millisecond_tick_counter();
// Wall clock, microseconds since the Unix epoch (CLOCK_REALTIME): only for
// DateTime::GetNow, log stamps, file ages and reports.
int64_t get_wall_clock();
// Test seam: a replacement wall clock for get_wall_clock and get_localtime
// (and so DateTime::GetNow and the log's stamps and dates); null restores the
// system clock. The tick clock never uses it.
typedef int64_t (*wall_clock_source_t)();
void set_wall_clock_source(wall_clock_source_t source);
// Local time of the wall clock; 0, or -1 for a null record.
int get_localtime(os_localtime_t *out);
// UTC date and time of seconds since the epoch (millisecond 0); 0, or -1
// for a null record or a time the system cannot break down.
int get_utc_time(int64_t seconds, os_localtime_t *out);
// Seconds since the epoch of a UTC date and time; out-of-range fields carry
// over (month 13 is January of the next year).
int64_t make_utc_time(int year, int month, int day, int hour, int minute, int second);
// asctime of the UTC time t (with asctime's newline), then " UTC".
String time_to_string(long t);

// ---------------------------------------------------------------- files

constexpr char os_path_separator[] = "/";
extern const String str_os_path_separator;

bool file_exists(char const *path);       // stat succeeds (files and folders)
bool directory_exists(char const *path);  // stat succeeds and it is a folder
// One folder, mode 0775 (or the given mode, before the umask); 0 or errno.
int os_mkdir(char const *path);
int os_mkdir(char const *path, unsigned int mode);
// Mode of the log and crash-report folders; their files are 0600.
constexpr unsigned int os_private_folder_mode = 0700;
int64_t get_file_size(char const *path);  // bytes, or -1
// True for a regular file that is not a symbolic link (lstat).
bool is_regular_file(char const *path);
// True for a folder that is not a symbolic link (lstat).
bool is_real_directory(char const *path);
// Modification and access times in whole seconds since the epoch (either
// pointer may be null); 0 or errno.
int get_file_times(char const *path, int64_t *modifiedSeconds, int64_t *accessedSeconds);
int os_unlink(char const *path);  // 0 or errno; never follows a link
int os_rmdir(char const *path);   // 0 or errno
// The working folder into buffer (at most size - 1 bytes); false on failure.
bool os_getcwd(char *buffer, size_t size);
// Opens path for appending, creating it with mode 0600 (close-on-exec);
// null on failure. The caller closes the stream with fclose.
FILE *open_private_file_for_append(char const *path);
// Private files (saved statistics, crash lists, traces) are never opened
// through a symbolic link, and close-on-exec.
// For writing: created with mode 0600, or an existing one emptied and
// narrowed to 0600 (one left by an older run may be readable by others).
// 0 with *file set (the caller closes it with fclose), or errno with *file
// null; the caller logs it.
int open_private_file(char const *path, FILE **file);
// For reading: a regular file of at most maxBytes, opened without waiting
// (a FIFO or device put in its place is refused). 0 with *fd set (the
// caller owns it), or errno with *fd -1: EINVAL for no regular file, EFBIG
// for one too large.
int open_private_file_for_reading(char const *path, int64_t maxBytes, int *fd);

// Entry names of a folder in listing order, "." and ".." skipped. Pattern
// "*" takes every entry; a pattern holding "*." is cut to its text from that
// "." on ("*.log" becomes ".log"); the others take the names that contain the
// pattern anywhere, so ".log" also takes "a.log.old". A folder that cannot
// be opened gives an empty list.
Vector<String> get_files_in_dir(String dir, String pattern);
Vector<String> get_dirs_in_dir(String dir);            // every entry, files included
String append_path(String const &a, String const &b);  // a + "/" + b
// ${XDG_STATE_HOME:-$HOME/.local/state}/Halyn/logs/ (ends in "/"); empty when
// no home folder is known.
String get_logs_directory();
// ${XDG_DATA_HOME:-$HOME/.local/share}/Halyn; empty when no home folder is
// known.
String get_application_data_folder();
// ${XDG_DATA_HOME:-$HOME/.local/share}: the platform's application data
// folder; empty when no home folder is known. Empty or relative XDG values
// are ignored, here and in the folders above.
String get_platform_data_folder();
// ${XDG_STATE_HOME:-$HOME/.local/state}; empty when no home folder is known.
String get_platform_state_folder();
// The process name: the file name of the running executable.
String get_executable_filename();
void set_executable_filename(char const *path);
String get_executable_fullpath();  // empty until set_executable_filename
// The full path of the running executable; empty when it cannot be read.
String get_running_executable_path();
// Changes the working folder to the executable's folder; 0 or errno. The
// argument is not used.
int change_to_executing_directory(char const *unused);

// ---------------------------------------------------------------- network

// True when some interface other than the loopback is up and running; a
// failed enumeration counts as up.
bool NetworkIsUp();
bool NetworkIsDown();
// The primary dotted IPv4 address of each interface NetworkIsUp counts.
Set<String> GetActiveIpAddresses();
// The first port from low to high to which a UDP socket on 127.0.0.1 can be
// bound; -1 when low > high or none is free.
int find_free_udp_port(unsigned short low, unsigned short high);

// ---------------------------------------------------------------- process

int get_current_pid();
void debugPrint(char const *text);  // system log, LOG_USER | LOG_DEBUG
void writeToDebugger(char const *text);
void debugBreak(bool really);
void enable_leak_detection();
void enable_leak_detection(bool enable);
bool debuggerAttached();
String create_uuid();  // random (version 4), 36 lower-case characters
int hnstrcasecmp(char const *a, char const *b);

}  // namespace HalynSystem
