/*
 * Runs a procedure on a new platform thread and hands back a Thread that can wait for it. Create
 * packs its arguments into a heap block, ThreadStart unpacks that block on the new thread, and the
 * Thread holds a control block for the handle until its destructor releases it. A Thread made from
 * a bare id has no control block, so Join then waits on the handle it looks up by id.
 */
#include "halyn.system/Thread.h"

#include <climits>

#include "halyn.system/StringStream.h"

namespace HalynSystem {

namespace {

// Start data handed from Create to the new thread, which destroys it.
class ThreadArgs : public Object {
public:
    ThreadArgs(const char *name, Object *arg, void (*proc)(Object *))
        : m_name(name), m_hasName(name != nullptr), m_arg(arg), m_proc(proc) {}

    String m_name;
    // Keeps a null name, which is skipped, apart from an empty one, which is still set.
    bool m_hasName;
    Object *m_arg;  // not owned
    void (*m_proc)(Object *);
};

unsigned long ThreadStart(void *p) {
    ThreadArgs *args = static_cast<ThreadArgs *>(p);
    // Only a thread can name itself.
    if (args->m_hasName) set_thread_name(get_current_thread_id(), get_current_thread_handle(), args->m_name.c_str());
    args->m_proc(args->m_arg);
    delete args;
    return 0;
}

// The platform's milliseconds for a span: -1 waits without limit.
int WaitMilliseconds(const TimeSpan &span) {
    if (span.IsInfinite()) return -1;
    int64_t ms = span.GetTotalMilliseconds();
    if (ms < 0) return 0;
    // A span over INT_MAX milliseconds, about 24.8 days, waits without limit, since 2147483648
    // would not fit the int.
    return ms > INT_MAX ? -1 : int(ms);
}

}  // namespace

OStream &operator<<(OStream &stream, const ThreadId &id) { return stream << static_cast<unsigned long>(id.GetValue()); }

Thread::Thread(const ThreadId &id, thread_control *control) : m_id(id), m_control(control) {}

Thread::~Thread() { thread_control_release(m_control); }

SmartPtr<Thread> Thread::Create(void (*proc)(Object *), Object *arg, const char *name, unsigned long stackSize,
                                int priority) {
    if (!proc) return SmartPtr<Thread>();
    ThreadArgs *args = new ThreadArgs(name, arg, proc);
    void *handle = nullptr;
    unsigned long id = 0;
    if (create_thread(ThreadStart, args, &handle, &id, stackSize, priority) != 0) {
        // No thread took the block over, so it is freed here; after a successful start it belongs
        // to ThreadStart.
        delete args;
        return SmartPtr<Thread>();
    }
    // Nobody can have joined or detached it yet, so its block is still listed.
    return SmartPtr<Thread>::FromNew(new Thread(ThreadId(id), thread_control_acquire(handle)));
}

ThreadId Thread::GetCurrentThreadId() { return ThreadId(get_current_thread_id()); }

Thread Thread::GetCurrentThread() { return Thread(GetCurrentThreadId(), nullptr); }

Thread Thread::GetThread(const ThreadId &id) { return Thread(id, nullptr); }

void Thread::Sleep(const TimeSpan &span) {
    int64_t ms = span.GetTotalMilliseconds();
    // A negative count cast to unsigned long would become a huge wait, so it sleeps for 0.
    sleep(ms < 1 ? 0 : static_cast<unsigned long>(ms));
}

bool Thread::Join(const TimeSpan &timeout) {
    void *handle = get_thread_handle_from_id(static_cast<unsigned long>(m_id.GetValue()));
    // An id with no handle counts as already finished, whatever the timeout.
    if (!handle) return true;
    int ms = WaitMilliseconds(timeout);
    int rc = m_control ? thread_control_join(m_control, ms) : join_thread(handle, ms);
    return rc == 0;
}

String Thread::ToString() const {
    StringStream text;
    text << SharedStaObject::ToString() << " m_id=" << m_id;
    return text.str();
}

}  // namespace HalynSystem
