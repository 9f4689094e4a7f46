// KCSControlPanelManagerImpl: the registry of control panels (by system name), their factory,
// and the owner of the loaded packages. It follows the device manager: a connected, offered,
// top-level device gets every panel's placement back when it comes and loses it when it goes.
// A device's command 0x30001 opens (or closes) the locating window, 0x40000 shows its next
// panel, and while the window is shown every pen-up of the devices it listens to is a corner
// tap; the pen input of the device that opened it reaches nobody else meanwhile (an event hook).
//
// Threads: its listener runs on an event host of its own; the hook on the casting device's
// thread. The window is opened from those threads and ended on the GUI thread.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KCSLocatingWindow.h"
#include "KCSPanelRefCounted.h"
#include "kcs/KCSControlPanel.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKPtr.h"

class KCSControlPanelCoreImpl;
class KCSControlPanelImpl;

class KCSControlPanelManagerImpl final : public KCSControlPanelManager,
                                         public KCSControlPanelFactory,
                                         public KOSEventListenerCallback,
                                         public KCSLocationWindowCallback {
public:
    // Count 1; null without the event factory. Listens to the device manager when there is one.
    static KCSControlPanelManagerImpl* Create();

    // Loads every "*.zip" of `folder` (the package folder); packages that fail are logged and
    // skipped. Answers the number loaded.
    uint32_t LoadPackages(const std::string& folder);
    // Ends the window, leaves every device and gives the packages back; the module's
    // uninitialisation calls it before the last release.
    void Shutdown();
    void SetWindowOpener(KCSLocatingWindowOpener opener);
    // Whether a locating window is open (shown or not).
    bool HasWindow();
    // Whether the manager follows `device` (it qualified at the last synchronisation).
    bool Knows(KCSDevice* device);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool GetControlPanels(KOSList** out) override;
    bool GetControlPanel(const char16_t* systemName, KCSControlPanel** out) override;
    bool CreateControlPanel(const char16_t* systemName, const char16_t* displayName, uint32_t style, KGSImage* display,
                            KGSImage* icon, KOSShape* form, KCSControlPanelCallback* handler,
                            KCSControlPanel** out) override;

    void OnEvent(KOSEvent* event) override;
    // The hook: pen input (and commands) of the device that opened the window come here at once.
    bool HookEvent(KOSEvent* event);
    void OnLocated() override;

    // A panel whose last reference went: its name leaves the map.
    void ForgetPanel(const std::u16string& systemName);
    // Device synchronisation (see above); `detachAll` makes every panel leave every device.
    void SyncDevices(bool detachAll);

private:
    KCSControlPanelManagerImpl();
    ~KCSControlPanelManagerImpl();
    bool Start();
    std::vector<KDKPtr<KCSControlPanel>> Panels();
    void ToggleWindow(KCSDevice* device);
    void EndWindow();
    void SetHook(bool on);

    // KOSEventHook's OnEvent clashes with the listener callback's: the hook is an object of its
    // own that calls HookEvent.
    class Hook;
    KDKPtr<KOSEventHook> m_hook;

    std::atomic<int32_t> m_refCount{1};
    std::recursive_mutex m_lock; // the name map, the known devices, the window and its source
    std::mutex m_syncLock;       // one synchronisation at a time, whole
    std::map<std::u16string, KCSControlPanelCoreImpl*> m_panels; // no references held
    KDKPtr<KOSEventListener> m_listener;
    KDKPtr<KOSEventHost> m_host;
    KDKPtr<KOSEventSource> m_source;
    KDKPtr<KOSEventSource> m_deviceManagerSource;
    KDKPtr<KOSEventSource> m_windowSource; // of the device that opened the window
    bool m_hooked = false;
    std::shared_ptr<KCSLocatingWindow> m_window;
    KCSLocatingWindowOpener m_opener;
    std::map<uint32_t, KDKPtr<KOSEventSource>> m_known; // unique id -> event source
    std::vector<KDKPtr<KCSControlPanelImpl>> m_handlers;
    bool m_shutDown = false;
    uint32_t m_deviceType = 0;
    uint32_t m_endType = 0;
};
