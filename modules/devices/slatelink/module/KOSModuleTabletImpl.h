// KOSModuleTabletImpl: the module object of slatelink, a module of the system process. Its
// service start makes the tablet manager (which finds and reads the tablets) and the listener
// that runs their express-key commands; service stop releases them in the other order.
#pragma once

#include "KSATabletEventListener.h"
#include "KSATabletManagerImpl.h"
#include "kdk/KDKModuleObject.h"

// The window system's primary monitor and synthesized mouse input.
class KSAWindowSystemPointer final : public KSATabletPointer {
public:
    KOSRECT GetPrimaryMonitorRect() override;
    void SendMouseDown(uint8_t key, float x, float y) override;
    void SendMouseUp(uint8_t key, float x, float y) override;
    void SendMouseMove(uint8_t key, float x, float y) override;
};

class KOSModuleTabletImpl final : public KDKModuleObject {
public:
    explicit KOSModuleTabletImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;
    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    // The hub factory.
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;

    KSATabletManagerImpl* Manager() const { return m_manager.Get(); }

private:
    ~KOSModuleTabletImpl() override;

    uint32_t m_eventType = 0;
    KSAWindowSystemPointer m_pointer;
    KDKPtr<KSATabletManagerImpl> m_manager;
    KDKPtr<KSATabletEventListener> m_listener;
};
