#include "KOSModuleImpl.h"

#include <dlfcn.h>

#include <memory>
#include <new>

#include "KOMOfficeDocumentSerializerImpl.h"
#include "KOMPDFDocumentSerializerImpl.h"
#include "KOMPrintCaptureImport.h"
#include "KOMPrinterSetup.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMTypes.h"

namespace {

template <class T>
KDKPtr<T> RootService(const GUID& id)
{
    KDKPtr<KOSInterface> service;
    KDKPtr<T> typed;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&id, &service) && service.IsValid())
        service->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

struct OfficeFormat {
    const char16_t* extension;
    const char16_t* description;
};
constexpr OfficeFormat kOfficeFormats[4] = {{u"doc", u"Word (doc)"},
                                             {u"docx", u"Word (docx)"},
                                             {u"ppt", u"Power Point (ppt)"},
                                             {u"pptx", u"Power Point (pptx)"}};

}  // namespace

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr) { Setup(0, this, KDK_SYSTEM_GRAPHICS); }

std::string KOSModuleImpl::ModuleFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&KOSModuleImpl::ModuleFolder), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash) + "/printimport";
}

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"documentserializer", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module converts files documents into objects.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetRequiredInterfaces(out)) return false;
    KDKAppendInterfaceId(*out, IID_KOMSerializerManager);
    KDKAppendInterfaceId(*out, IID_KOMObjectFactory);
    return true;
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
    return (id != nullptr && *id == IID_KOMSerializer) || KDKModule::ProvidesClass(id);
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    // The printer's set-up never decides the module's start, nor holds it up.
    m_setup = std::make_shared<KOMSetupGuard>();
    KOMInstallPrinterAside(ModuleFolder() + "/kavracapture.ppd", m_setup);
    m_eventType = KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&KOM_EVENT_TYPE_OBJECT_MODEL) : 0;
    m_factory = RootService<KOMObjectFactory>(IID_KOMObjectFactory);
    m_serializers = RootService<KOMSerializerManager>(IID_KOMSerializerManager);
    if (!m_factory.IsValid() || !m_serializers.IsValid()) {
        Uninitialize();
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        m_office[i].Attach(new (std::nothrow) KOMOfficeDocumentSerializerImpl(
            kOfficeFormats[i].extension, kOfficeFormats[i].description, m_factory.Get(), m_eventType));
        if (m_office[i].IsValid()) m_serializers->AddSerializer(m_office[i].Get());
    }
    m_pdf.Attach(new (std::nothrow) KOMPDFDocumentSerializerImpl(m_factory.Get(), m_eventType));
    if (m_pdf.IsValid()) m_serializers->AddSerializer(m_pdf.Get());
    return true;
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_setup) {
        std::lock_guard lock(m_setup->lock);
        m_setup->alive = false;
    }
    KDKPtr<KOMSerializer>* order[5] = {std::addressof(m_pdf), std::addressof(m_office[3]), std::addressof(m_office[2]),
                                       std::addressof(m_office[1]), std::addressof(m_office[0])};
    for (KDKPtr<KOMSerializer>* serializer : order) {
        if (serializer->IsValid() && m_serializers.IsValid()) {
            KDKPtr<KOSString> extension;
            if ((*serializer)->GetExtension(&extension) && extension.IsValid())
                m_serializers->RemoveSerializer(extension->GetBuffer());
        }
        serializer->Release();
    }
    m_factory.Release();
    m_serializers.Release();
    return UninitializeImpl();
}

bool KOSModuleImpl::Start()
{
    m_converter = std::make_shared<KOMDocumentConverter>(m_factory.Get(), ModuleFolder() + "/printcapture.so");
    m_converter->Start();
    KOMModuleConverter().Set(m_converter);
    return false;
}

bool KOSModuleImpl::Stop()
{
    KOMModuleConverter().Set(nullptr);
    if (m_converter != nullptr) m_converter->Stop();
    m_converter.reset();
    return false;
}
