#include "KOSModuleImpl.h"

#include <new>

#include "kom/KOMTypes.h"
#include "kos/KOSString.h"

namespace {

// The document object model's event type; the module keeps its number and casts nothing.
KOS_DEFINE_ID(KIR_EVENT_TYPE_DOCUMENT_MODEL, "{7B1ED181-86D2-447F-B925-CC541EB170A3}");

template <class T>
bool Obtain(KDKPtr<T>& out, const GUID& id)
{
    out.Release();
    KDKPtr<KOSInterface> service;
    if (!KDKRoot.IsValid() || !KDKRoot->GetService(&id, &service) || !service.IsValid()) return false;
    return service->QueryInterface(&id, reinterpret_cast<void**>(&out)) && out.IsValid();
}

} // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    // Graphics, window and help, each tolerated when missing.
    const uint32_t systems = KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_WINDOW | KDK_SYSTEM_HELP;
    Setup(0, this, systems | (systems << 16));
}

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Recognition", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains support for ink to text and shape recognition.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetRequiredInterfaces(out) &&
           KDKAppendInterfaceId(*out, IID_KOMInkRecognitionManager) && KDKAppendInterfaceId(*out, IID_KOMObjectFactory);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && CreateInterfaceList(out);
}

bool KOSModuleImpl::ProvidesClass(const GUID* id)
{
    return (id != nullptr && *id == IID_KOMInkRecognizer) || KDKModule::ProvidesClass(id);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(u"inkreader.krf")) return false;
    KIRModuleState& module = KIRModule();
    module.eventType = KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&KIR_EVENT_TYPE_DOCUMENT_MODEL) : 0;
    if (!Obtain(module.manager, IID_KOMInkRecognitionManager) || !Obtain(module.factory, IID_KOMObjectFactory)) {
        Uninitialize();
        return false;
    }
    if (m_handwriting != nullptr) m_handwriting->Release();
    m_handwriting = new (std::nothrow) KOMInkRecognizerImpl();
    if (m_handwriting != nullptr) m_handwriting->Register(module.manager.Get());
    if (m_shapes != nullptr) m_shapes->Release();
    m_shapes = new (std::nothrow) KOMShapeRecognizerImpl();
    if (m_shapes != nullptr) m_shapes->Register(module.manager.Get());

    m_engineLoaded = KIRLoadEngine(m_folderSet ? m_engineFolder : KIRModuleFolder());
    if (!m_engineLoaded || m_handwriting == nullptr || m_shapes == nullptr) {
        Uninitialize();
        return false;
    }
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    KIRModuleState& module = KIRModule();
    if (m_handwriting != nullptr) {
        m_handwriting->ShutdownEngine();
        if (module.manager.IsValid()) module.manager->RemoveRecognizer(m_handwriting->GetId());
        m_handwriting->Release();
        m_handwriting = nullptr;
    }
    if (m_shapes != nullptr) {
        m_shapes->ShutdownEngine();
        if (module.manager.IsValid()) module.manager->RemoveRecognizer(m_shapes->GetId());
        m_shapes->Release();
        m_shapes = nullptr;
    }
    if (m_engineLoaded) KIRUnloadEngine();
    m_engineLoaded = false;
    module.manager.Release();
    module.factory.Release();
    return UninitializeImpl();
}
