// KOSModuleImpl: the module object of pollengine, the vote model. It opens the gradebook
// database, registers the manager and the serializer registry in the root, and runs the
// manager's message object "KVMManager" from the module's start to its stop: the host in the
// process that hosts the message bus, a client elsewhere.
#pragma once

#include "kdk/KDKModuleObject.h"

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

    bool m_busHost = false;
    bool m_managerRegistered = false;
    bool m_registryRegistered = false;
};
