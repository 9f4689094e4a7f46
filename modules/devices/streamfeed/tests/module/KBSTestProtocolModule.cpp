// The test protocol module: registers one scripted link of the capture-bar type and its
// protocol factory with the device source, and the control service the end-to-end test uses.
#include <new>

#include "../KBSTestLinkControl.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModuleObject.h"

namespace {

class Control final : public KOSRefCounted<KBSTestLinkControl, KOSAtomicCount> {
public:
    Control()
    {
        link.Attach(new ScriptedLink);
        factory.Attach(new ScriptedFactory(KBS_CONNECTION_USB8, SetupPlan{}));
    }
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KOSAnswerQuery(this, id, out, IID_KBSTestLinkControl, IID_KOSInterface);
    }
    void SetProduct(int32_t productId) override { factory->SetProduct(productId); }
    void Play(const Report* reports, uint32_t count) override
    {
        link->Play(std::vector<Report>(reports, reports + count));
    }
    int32_t Opens() override
    {
        std::lock_guard lock(link->mutex);
        return link->opens;
    }
    int32_t Setups() override { return factory->setups.load(); }
    bool InUse() override { return link->inUse.load(); }

    KDKPtr<ScriptedLink> link;
    KDKPtr<ScriptedFactory> factory;
};

class TestProtocolModule final : public KDKModuleObject {
public:
    explicit TestProtocolModule(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, 0); }
    bool Start() override { return false; }
    bool Stop() override { return false; }
    bool GetName(KOSString** out) override { return KDKObjectFactory->CreateString(u"Test Protocol", out); }
    bool GetDescription(KOSString** out) override { return KDKObjectFactory->CreateString(u"", out); }
    bool GetRequiredInterfaces(KOSList** out, uint32_t) override
    {
        return KDKModule::GetRequiredInterfaces(out) && KDKAppendInterfaceId(*out, IID_KBSDeviceSource);
    }
    bool GetOptionalInterfaces(KOSList** out, uint32_t) override { return KDKModule::GetOptionalInterfaces(out); }
    bool GetProvidedInterfaces(KOSList** out, uint32_t) override
    {
        return CreateInterfaceList(out) && KDKAppendInterfaceId(*out, IID_KBSConnection) &&
               KDKAppendInterfaceId(*out, IID_KBSProtocolFactory) &&
               KDKAppendInterfaceId(*out, IID_KBSTestLinkControl);
    }
    bool AddRequiredInterfaces(KOSList* wanted, uint32_t) override { return KDKModule::AddRequiredInterfaces(wanted); }
    bool Initialize() override
    {
        KDKPtr<KOSInterface> service;
        if (!InitializeImpl(nullptr) || !KDKRoot->GetService(&IID_KBSDeviceSource, &service) ||
            !service->QueryInterface(&IID_KBSDeviceSource, reinterpret_cast<void**>(&m_source)))
            return false;
        m_control.Attach(new Control);
        m_source->AddProtocolFactory(m_control->factory.Get());
        m_source->AddConnection(m_control->link.Get());
        return KDKRoot->RegisterService(&IID_KBSTestLinkControl, m_control.Get());
    }
    bool Uninitialize() override
    {
        if (m_source.IsValid() && m_control.IsValid()) {
            KDKRoot->UnregisterService(&IID_KBSTestLinkControl);
            m_source->RemoveConnection(m_control->link.Get());
            m_source->RemoveProtocolFactory(m_control->factory.Get());
        }
        m_control.Release();
        m_source.Release();
        UninitializeImpl();
        return true;
    }

private:
    KDKPtr<KBSDeviceSource> m_source;
    KDKPtr<Control> m_control;
};

} // namespace

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) TestProtocolModule(root);
    return *module != nullptr;
}
