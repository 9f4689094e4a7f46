// Threads and synchronization: thread objects that run a callback on an OS thread, critical
// sections, thread events, the atomic thread exchange, their factory and the thread manager.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSThread, "{5AEB7315-9539-4A07-B62D-B8395AC9A529}");
KOS_DEFINE_ID(IID_KOSThreadEvent, "{4A4DB067-DB85-4F08-B790-4D270EA8A30A}");
KOS_DEFINE_ID(IID_KOSThreadSync, "{EF1439ED-C830-4AB1-889A-B14DB57FE678}");
KOS_DEFINE_ID(IID_KOSThreadExchange, "{374E86D5-9976-441F-9320-F2B0A53221EB}");
KOS_DEFINE_ID(IID_KOSThreadFactory, "{6AB5F4D0-7661-43B9-8BFC-376D0CE304E1}");
KOS_DEFINE_ID(IID_KOSThreadManager, "{8F91E659-5F09-42B6-9E06-402C6F9C5DEF}");

// Thread state bits.
inline constexpr uint32_t KOS_THREAD_RUNNING = 0x1;
inline constexpr uint32_t KOS_THREAD_SUSPENDED = 0x2;
inline constexpr uint32_t KOS_THREAD_SYSTEM = 0x10000000;

// Thread priorities: 0 idle ... 3 normal ... 6 time critical; other values are stored but not
// applied to the OS thread.
inline constexpr int32_t KOS_THREAD_PRIORITY_NORMAL = 3;

class KOSEventSource;

// The body of a thread. Not reference counted: the owner keeps it alive while the thread runs.
class KOSThreadCallback {
public:
    virtual ~KOSThreadCallback() = default;
    virtual uint32_t Run() = 0;
};

// A thread object runs its callback on an OS thread. Threads created without KOS_THREAD_SYSTEM
// are registered with the thread manager and cast their events on their own source, group 1:
// start 0, 1, 4; suspend 0, 1, 4; resume 0, 1, 5; body ended 0, 1, 3; priority changed 0, 6.
class KOSThread : public KOSInterface {
public:
    virtual uint32_t GetState() = 0;
    virtual bool SetState(uint32_t clearMask, uint32_t setMask) = 0;
    // Starts the OS thread when not running. A thread may be started again after its body ended.
    virtual bool Start() = 0;
    // Waits for the body to end (resuming a suspended thread first); does not ask it to end.
    // Called on the thread itself it returns at once.
    virtual bool Stop() = 0;
    virtual bool Suspend() = 0;
    virtual bool Resume() = 0;
    virtual bool SetPriority(int32_t priority) = 0;
    virtual int32_t GetPriority() = 0;
    virtual uint32_t GetId() = 0;
    // A copy of the name for the caller; false for system threads.
    virtual bool GetName(KOSString** out) = 0;
    virtual bool IsRunning() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    virtual void Yield(bool sleepOneMillisecond) = 0;
    virtual bool IsCurrentThread() = 0;
    // The thread's source with a reference for the caller; false for system threads.
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};

class KOSThreadEvent : public KOSInterface {
public:
    virtual void Pulse() = 0;
    virtual void Reset() = 0;
    virtual void Set() = 0;
    // 0 waits without limit. True when signalled, false on time-out or error.
    virtual bool Wait(uint32_t milliseconds) = 0;
};

// A critical section: the owning thread may lock it again.
class KOSThreadSync : public KOSInterface {
public:
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class KOSThreadExchange : public KOSInterface {
public:
    // Each returns the new value (Exchange: the previous one).
    virtual int32_t Increment(int32_t* target) = 0;
    virtual int32_t Decrement(int32_t* target) = 0;
    virtual int32_t Exchange(int32_t* target, int32_t value) = 0;
};

class KOSThreadFactory : public KOSInterface {
public:
    // A stopped thread; `flags` is its initial state word. With KOS_THREAD_SYSTEM the thread is
    // named "System Thread", has no event source, casts nothing and is not registered.
    virtual bool CreateThread(KOSThreadCallback* callback, const char16_t* name, int32_t priority, uint32_t flags,
                              KOSThread** out) = 0;
    virtual bool CreateThreadSync(KOSThreadSync** out) = 0;
    virtual bool CreateThreadExchange(KOSThreadExchange** out) = 0;
    // An unnamed OS event; manual-reset when `autoReset` is false.
    virtual bool CreateThreadEvent(bool autoReset, bool initiallySet, KOSThreadEvent** out) = 0;
};

// Knows every thread created without KOS_THREAD_SYSTEM and casts on its source, group 0:
// 0 a thread registered, 1 a thread unregistered.
class KOSThreadManager : public KOSInterface {
public:
    // A new list of the registered threads, in registration order, whose state has every bit of
    // `includeMask` and none of `excludeMask`. `flag` is not used.
    virtual bool GetThreads(uint32_t includeMask, uint32_t excludeMask, KOSList** out, uint32_t flag) = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
    virtual void Yield(bool sleepOneMillisecond) = 0;
    // The registered thread the caller runs on, with a reference; false (out null) for others.
    virtual bool GetCurrentThread(KOSThread** out) = 0;
    virtual bool GetEventSource(KOSEventSource** out) = 0;
};
