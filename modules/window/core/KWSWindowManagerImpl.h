// The window manager: numbers and lists the live windows of the process and announces them.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowManager.h"

class KWSWindowManagerImpl final : public KWSWindowManager, public KOSEventListenerCallback {
public:
    KWSWindowManagerImpl();

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool GetWindows(uint32_t required, uint32_t excluded, KOSList** out, uint32_t kind) override;
    bool GetEventCaster(KOSEventCasterControl** out) override;

    // Registers the window: it gets the next number (never reused), the manager takes two
    // references (its list's and its own) and listens to it. Always true.
    bool AddWindow(KWSWindow* window, uint32_t* number);
    // False when the window is not registered. The manager's references go when the
    // window-removed event has been released by every listener.
    bool RemoveWindow(KWSWindow* window);
    // Windows registered and not yet finally released by the manager.
    uint32_t GetLiveCount();

    void OnEvent(KOSEvent* event) override;

private:
    ~KWSWindowManagerImpl() override;
    class RemovedTrigger;

    std::atomic<uint32_t> m_refCount{1};
    KDKPtr<KOSEventCasterControl> m_caster;
    KDKPtr<KOSEventListener> m_listener;
    std::vector<KWSWindow*> m_windows; // each holds one reference of the list
    std::recursive_mutex m_lock;
    uint32_t m_nextNumber = 0;
    uint32_t m_liveCount = 0;
};
