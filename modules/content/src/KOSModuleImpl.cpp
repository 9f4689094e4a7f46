#include "KOSModuleImpl.h"

#include <atomic>
#include <new>

#include "kos/KOSString.h"

namespace {

template <class Interface>
class Counted : public Interface {
public:
    uint32_t AddRef() override { return ++m_count; }
    uint32_t Release() override
    {
        const uint32_t n = --m_count;
        if (n == 0) delete this;
        return n;
    }

protected:
    ~Counted() override = default;
    bool Answer(const GUID* id, void** out, const GUID& own)
    {
        if (out == nullptr) return false;
        if (id != nullptr && (*id == own || *id == IID_KOSInterface)) {
            this->AddRef();
            *out = static_cast<KOSInterface*>(this);
            return true;
        }
        *out = nullptr;
        return false;
    }

private:
    std::atomic<uint32_t> m_count{1};
};

// A wizard that is cancelled as soon as it runs.
class CancelledWizard final : public Counted<KICActivityWizardWindow> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(id, out, IID_KOSInterface); }
    uint32_t Run(KWSWindow*, uint32_t, KOSXMLElement*) override { return KIC_WIZARD_CANCELLED; }
    bool GetActivityPage(KOMDocumentObject** out) override
    {
        if (out != nullptr) *out = nullptr;
        return false;
    }
    bool ResetSteps() override { return true; }
};

class WizardFactory final : public Counted<KICActivityWizardFactory> {
public:
    bool QueryInterface(const GUID* id, void** out) override { return Answer(id, out, IID_KICActivityWizardFactory); }
    bool CreateWizardWindow(KICActivityWizardWindow** out) override
    {
        if (out == nullptr) return false;
        *out = new (std::nothrow) CancelledWizard();
        return *out != nullptr;
    }
};

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    // A system-process module too: the editor requires the factory there as well.
    Setup(KDK_MODULE_SYSTEM_PROCESS, this, 0);
}

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Activity Wizard Stand-in", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"Answers every activity wizard run with a cancel.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out) &&
           KDKAppendInterfaceId(*out, IID_KICActivityWizardFactory);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    m_factory.Attach(new (std::nothrow) WizardFactory());
    if (!m_factory.IsValid() || !KDKRoot->RegisterService(&IID_KICActivityWizardFactory, m_factory.Get())) {
        m_factory.Release();
        UninitializeImpl();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_factory.IsValid()) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KICActivityWizardFactory, &held) &&
            held.Get() == static_cast<KOSInterface*>(m_factory.Get()))
            KDKRoot->UnregisterService(&IID_KICActivityWizardFactory);
        m_factory.Release();
    }
    return UninitializeImpl();
}

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleImpl(root);
    return *module != nullptr;
}
