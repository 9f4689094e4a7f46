// The window module's object: registers the window manager, the window factory and the window
// system services (the factory object) and the WINDOWTABLE property factory, makes the key names
// and takes the event type numbers of the window system. Its service stop waits until every
// window is gone.
// Built into the module library only.
#pragma once

#include "KWSWindowFactoryImpl.h"
#include "KWSWindowManagerImpl.h"
#include "kdk/KDKModuleObject.h"
#include "kos/KOSResource.h"

class KOSModuleImpl final : public KDKModuleObject {
public:
    explicit KOSModuleImpl(KOSRoot* root);

    bool Start() override;
    bool Stop() override;

    bool GetName(KOSString** out) override;
    bool GetDescription(KOSString** out) override;
    bool GetRequiredInterfaces(KOSList** out, uint32_t flag) override;
    bool GetOptionalInterfaces(KOSList** out, uint32_t flag) override;
    bool GetProvidedInterfaces(KOSList** out, uint32_t flag) override;
    bool Initialize() override;
    bool Uninitialize() override;
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t flag) override;

private:
    ~KOSModuleImpl() override;
    bool InitializeServices();

    KWSWindowManagerImpl* m_manager = nullptr;
    KWSWindowFactoryImpl* m_factory = nullptr;
    KWSWindowSystem* m_system = nullptr; // the factory object's services interface, counted
    KOSResourcePropertyFactory* m_windowTables = nullptr;
};

KOSModule* KWSNewModule(KOSRoot* root);
