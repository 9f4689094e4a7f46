// KOSModuleImpl: the module object of pollscreen, the vote view. It registers the vote view
// factory, holds the vote model and vote device services for the module, runs the shared vote
// settings object from its start to its stop and, at start, makes sure the gradebook holds the
// anonymous class (one hidden class of 64 hidden students on handsets 0 to 63).
#pragma once

#include "kdk/KDKModuleObject.h"

class KVMVoteViewFactoryImpl;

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

    // Renames the hidden class to the localized anonymous-class name, or makes it.
    static void EnsureAnonymousClass();

private:
    ~KOSModuleImpl() override;

    KVMVoteViewFactoryImpl* m_factory = nullptr;
    bool m_registered = false;
    bool m_eventManagerStarted = false;
};
