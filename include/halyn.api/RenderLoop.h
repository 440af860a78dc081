// Rendering driven from an application thread: the first thread that asks
// becomes a real-time apartment of the library for the rest of the process,
// and its render callback runs on it every 20 ms until it is told to stop.
#pragma once

#include "halyn.system/Apartment.h"
#include "halyn.system/Object.h"
#include "halyn.system/SmartPtr.h"

namespace HalynApi {

// Calls a plain function with a pointer on every real-time tick of the
// apartment it was made on (listener key 5000). Lives on that apartment.
class TimerBridge : public HalynSystem::SharedStaObject {
public:
    typedef void (*Function)(void *pointer);
    static constexpr uint32_t kListenerKey = 5000;

    static HalynSystem::SmartPtr<TimerBridge> Create(Function function, void *pointer);
    void OnRealTimeTimerExpired(const HalynSystem::Apartment::EventRealTimeTimerExpired::args_t &args);

protected:
    ~TimerBridge() override;

private:
    TimerBridge(Function function, void *pointer);
    Function m_function;
    void *m_pointer;
    HalynSystem::SmartPtr<HalynSystem::Apartment> m_apartment;
};

// The application's render callback: the handle and three output locations
// that the library neither initialises nor reads.
typedef void (*RenderCallback)(void *handle, void **out_pointer, int *out_value_1, int *out_value_2);

// Runs the calling thread's render loop until stop; 0 then. 1008 for a null
// callback (nothing could stop the loop); 1004 on a thread other than the
// process's render thread, which is not supported.
int RenderAudioFromThisThread(RenderCallback callback, void *handle);
// On the render thread: the loop ends after the current tick. Everywhere:
// the callback is cleared.
void StopRenderAudioFromThisThread();

}  // namespace HalynApi
