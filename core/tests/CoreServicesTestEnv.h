// A fixture with the core's thread, event and service machinery set up as the core sets it up
// (without the rest of the core), and small waiting helpers for tests that cross threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <vector>

#include "KOSCoreGlobals.h"
#include "KOSEventFactoryImpl.h"
#include "KOSEventHostImpl.h"
#include "KOSRef.h"
#include "KOSServiceFactoryImpl.h"
#include "KOSServiceManagerImpl.h"
#include "KOSThreadFactoryImpl.h"
#include "KOSThreadManagerImpl.h"
#include "KOSTimerManager.h"
#include "kos/KOSEvent.h"
#include "kos/KOSService.h"
#include "kos/KOSThread.h"

// Waits for cross-thread progress. Every wait has a generous limit, so a fault fails the test
// instead of hanging it.
inline constexpr std::chrono::milliseconds kLongWait{10000};

// A gate that threads wait at until it is opened.
class Gate {
public:
    void Open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool Wait(std::chrono::milliseconds limit = kLongWait)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// Records what listeners saw, for the test thread to wait on.
template <class T>
class Recorder {
public:
    void Add(T value)
    {
        std::lock_guard lock(m_mutex);
        m_values.push_back(value);
        m_changed.notify_all();
    }
    // True once at least `count` values are there.
    bool WaitFor(size_t count, std::chrono::milliseconds limit = kLongWait)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_values.size() >= count; });
    }
    std::vector<T> Values()
    {
        std::lock_guard lock(m_mutex);
        return m_values;
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_values.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<T> m_values;
};

// A listener callback that runs a function for every event; owns its listener.
class FunctionListener final : public KOSEventListenerCallback {
public:
    explicit FunctionListener(std::function<void(KOSEvent*)> onEvent, bool locked = false)
        : m_onEvent(std::move(onEvent))
    {
        EXPECT_TRUE(kcore::g_eventFactory->CreateEventListener(this, locked, m_listener.out()));
    }
    void OnEvent(KOSEvent* event) override { m_onEvent(event); }
    KOSEventListener* listener() const { return m_listener.get(); }

private:
    std::function<void(KOSEvent*)> m_onEvent;
    KOSRef<KOSEventListener> m_listener;
};

// The code byte of each event a listener sees, in order.
class CodeListener final : public KOSEventListenerCallback {
public:
    CodeListener() { EXPECT_TRUE(kcore::g_eventFactory->CreateEventListener(this, false, m_listener.out())); }
    void OnEvent(KOSEvent* event) override { codes.Add(event->GetType()); }
    KOSEventListener* listener() const { return m_listener.get(); }
    // The codes of the given type and group, in order.
    std::vector<uint32_t> CodesOf(uint32_t type, uint32_t group)
    {
        std::vector<uint32_t> result;
        for (uint32_t code : codes.Values())
            if (KOSEventTypeOf(code) == type && KOSEventGroupOf(code) == group) result.push_back(KOSEventCodeOf(code));
        return result;
    }

    Recorder<uint32_t> codes;

private:
    KOSRef<KOSEventListener> m_listener;
};

class CoreServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        eventFactory = KOSEventFactoryImpl::Create();
        kcore::g_eventFactory = eventFactory;
        kcore::g_messageBusEventType = eventFactory->GetEventType(&KOS_EVENT_TYPE_MESSAGE_BUS);
        kcore::g_threadEventType = eventFactory->GetEventType(&KOS_EVENT_TYPE_THREAD);
        kcore::g_serviceEventType = eventFactory->GetEventType(&KOS_EVENT_TYPE_SERVICE);
        kcore::g_systemEventType = eventFactory->GetEventType(&KOS_EVENT_TYPE_SYSTEM);
        kcore::g_messageObjectEventType = eventFactory->GetEventType(&KOS_EVENT_TYPE_MESSAGE_OBJECT);
        kcore::g_applicationEventType = eventFactory->GetEventType(&KOS_EVENT_TYPE_APPLICATION);
        threadFactory = KOSThreadFactoryImpl::Create();
        kcore::g_threadFactory = threadFactory;
        serviceFactory = KOSServiceFactoryImpl::Create();
        kcore::g_serviceFactory = serviceFactory;
        threadManager = KOSThreadManagerImpl::Create();
        kcore::g_threadManager = threadManager;
        serviceManager = KOSServiceManagerImpl::Create();
        kcore::g_serviceManager = serviceManager;
        ASSERT_TRUE(serviceManager->SetUp());
        ASSERT_TRUE(threadManager->SetUp());
        ASSERT_TRUE(KOSEventHostImpl::SetUpHosts());
        timerManager = KOSTimerManager::Create();
        kcore::g_timerManager = timerManager;
        ASSERT_NE(timerManager, nullptr);
    }

    void TearDown() override
    {
        StopServices();
        kcore::g_timerManager = nullptr;
        delete timerManager;
        KOSEventHostImpl::ShutDownHosts();
        threadManager->ShutDown();
        serviceManager->ShutDown();
        kcore::g_threadManager = nullptr;
        KOSSafeRelease(threadManager);
        kcore::g_serviceManager = nullptr;
        KOSSafeRelease(serviceManager);
        kcore::g_threadFactory = nullptr;
        KOSSafeRelease(threadFactory);
        kcore::g_serviceFactory = nullptr;
        KOSSafeRelease(serviceFactory);
        kcore::g_eventFactory = nullptr;
        KOSSafeRelease(eventFactory);
    }

    // Starts every service from the head of the list ("System Services" first), as the core does.
    void StartServices() { ForEachService(false, [](KOSService* s) { s->Start(); }); }
    void StopServices() { ForEachService(true, [](KOSService* s) { s->Stop(); }); }

    KOSRef<KOSEventHost> DefaultHost()
    {
        KOSRef<KOSEventHost> host;
        EXPECT_TRUE(eventFactory->GetEventHost(host.out()));
        return host;
    }

    KOSEventFactoryImpl* eventFactory = nullptr;
    KOSThreadFactoryImpl* threadFactory = nullptr;
    KOSServiceFactoryImpl* serviceFactory = nullptr;
    KOSThreadManagerImpl* threadManager = nullptr;
    KOSServiceManagerImpl* serviceManager = nullptr;
    KOSTimerManager* timerManager = nullptr;

private:
    void ForEachService(bool fromTail, const std::function<void(KOSService*)>& action)
    {
        KOSRef<KOSList> services;
        if (serviceManager == nullptr || !serviceManager->GetServices(0, 0, services.out(), 0)) return;
        KOSInterface* item = nullptr;
        while (fromTail ? services->TakeTail(&item) : services->TakeHead(&item)) {
            KOSRef<KOSService> service(static_cast<KOSService*>(item));
            action(service.get());
        }
    }
};
