#include "KGSModule.h"

#include <new>

#include "KGSModuleFaces.h"
#include "images/KGSImageManagerImpl.h"
#include "images/KGSImageSerializers.h"
#include "images/KGSVectorImageImpl.h"
#include "kos/KOSRoot.h"
#include "metafile/KGSRichTextHandler.h"

namespace {

KDKPtr<KOSResourcePropertyManager> PropertyManager()
{
    KDKPtr<KOSInterface> service;
    KDKPtr<KOSResourcePropertyManager> manager;
    if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KOSResourcePropertyManager, &service) && service.IsValid())
        service->QueryInterface(&IID_KOSResourcePropertyManager, reinterpret_cast<void**>(&manager));
    return manager;
}

} // namespace

KOSModuleCommonImpl::KOSModuleCommonImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    Setup(0, this, 0);
}

KOSModuleCommonImpl::~KOSModuleCommonImpl() = default;

bool KOSModuleCommonImpl::GetName(KOSString** out)
{
    *out = KGSNewString(u"Graphics");
    return *out != nullptr;
}

bool KOSModuleCommonImpl::GetDescription(KOSString** out)
{
    *out = KGSNewString(u"This module contains the graphics services.");
    return *out != nullptr;
}

bool KOSModuleCommonImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetRequiredInterfaces(out)) return false;
    KDKAppendInterfaceId(*out, IID_KOSResourcePropertyManager);
    return true;
}

bool KOSModuleCommonImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleCommonImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !CreateInterfaceList(out)) return false;
    for (const GUID& id : {IID_KGSGraphicsFactory, IID_KGSImageManagerService, IID_KGSGraphicsManager})
        if (!KDKAppendInterfaceId(*out, id)) {
            (*out)->Release();
            *out = nullptr;
            return false;
        }
    return true;
}

bool KOSModuleCommonImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    if (wanted != nullptr) KDKAppendInterfaceId(wanted, KGS_EXTRA_REQUIRED_ID);
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleCommonImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    const uint32_t eventType = KDKEventFactory.IsValid() ? KDKEventFactory->GetEventType(&KGS_EVENT_TYPE_GRAPHICS) : 0;

    FailureCleanup(); // anything left from an earlier run
    m_factory = KGSNewGraphicsFactory();
    m_imageManager = new (std::nothrow) KGSImageManagerImpl(eventType);
    if (m_factory.object == nullptr || m_imageManager == nullptr) {
        FailureCleanup();
        return false;
    }
    KGSSetImageManager(m_imageManager);

    m_factoryRegistered = KDKRoot->RegisterService(&IID_KGSGraphicsFactory, m_factory.factory);
    m_managerRegistered = m_factoryRegistered && KDKRoot->RegisterService(&IID_KGSGraphicsManager, m_factory.manager);
    m_imagesRegistered = m_managerRegistered && KDKRoot->RegisterService(&IID_KGSImageManagerService, m_imageManager);
    if (!m_imagesRegistered) {
        FailureCleanup();
        return false;
    }
    KDKPtr<KOSResourcePropertyManager> properties = PropertyManager();
    if (!properties.IsValid()) {
        FailureCleanup();
        return false;
    }
    properties->RegisterPropertyFactory(KOS_RESOURCE_IMAGETABLE, m_factory.properties);

    std::vector<KOS_IMAGE_TYPE_INFO> codecTypes;
    RegisterImageTypes(codecTypes);
    for (const KOS_IMAGE_TYPE_INFO& type : codecTypes) {
        auto* serializer = new (std::nothrow) KGSImageSerializerImpl(type.mimeType.c_str(), type.description.c_str(),
                                                                     type.extensions.c_str(), type.imageFlags);
        if (serializer == nullptr) continue;
        m_serializers.emplace_back(serializer);
        serializer->Release();
    }
    KGSFactoryLoadSharedPackages(m_factory);
    return true;
}

void KOSModuleCommonImpl::FailureCleanup()
{
    m_serializers.clear();
    if (m_factory.object != nullptr) {
        if (KDKRoot.IsValid()) {
            if (m_factoryRegistered) KDKRoot->UnregisterService(&IID_KGSGraphicsFactory);
            if (m_managerRegistered) KDKRoot->UnregisterService(&IID_KGSGraphicsManager);
        }
        m_factoryRegistered = m_managerRegistered = false;
        KGSFactoryReleaseSharedPackages(m_factory);
        m_factory.object->Release();
        m_factory = {};
    }
    if (m_imageManager != nullptr) {
        if (KDKRoot.IsValid() && m_imagesRegistered) KDKRoot->UnregisterService(&IID_KGSImageManagerService);
        m_imagesRegistered = false;
        if (KGSGetImageManager() == m_imageManager) KGSSetImageManager(nullptr);
        m_imageManager->Release();
        m_imageManager = nullptr;
    }
}

bool KOSModuleCommonImpl::Uninitialize()
{
    if (KDKPtr<KOSResourcePropertyManager> properties = PropertyManager(); properties.IsValid())
        properties->UnregisterPropertyFactory(KOS_RESOURCE_IMAGETABLE);
    if (m_imageManager != nullptr) {
        m_serializers.clear(); // each codec type unregisters itself
        UnregisterImageTypes();
    }
    FailureCleanup();
    KGSRichTextHandler::ReleaseInstance();
    return UninitializeImpl();
}

bool KOSModuleCommonImpl::RegisterImageTypes(std::vector<KOS_IMAGE_TYPE_INFO>& out)
{
    if (m_imageManager == nullptr) return false;
    KDKPtr<KOSList> png, emf, wmf;
    KGSSplitList(KDKRoot.Get(), u"png", &png);
    KGSSplitList(KDKRoot.Get(), u"emf", &emf);
    KGSSplitList(KDKRoot.Get(), u"wmf", &wmf);
    m_imageManager->RegisterImageType(u"image/png", u"PNG", png.Get(), KGS_IMAGE_READ_BITMAP | KGS_IMAGE_WRITE_BITMAP,
                                      &KGSPngSerializer(), 0);
    // EMF is read only: a vector image is not saved as EMF, although its serializer can write.
    m_imageManager->RegisterImageType(u"image/emf", u"Enhanced Metafile", emf.Get(), KGS_IMAGE_READ_VECTOR,
                                      &KGSEmfSerializer(), 0);
    m_imageManager->RegisterImageType(u"image/wmf", u"Metafile", wmf.Get(),
                                      KGS_IMAGE_READ_VECTOR | KGS_IMAGE_WRITE_VECTOR, &KGSWmfSerializer(), 0);
    out.push_back({u"image/jpeg", u"JPEG", u"jpg,jpeg,jpe", KGS_IMAGE_FLAG_JPEG});
    out.push_back({u"image/gif", u"CompuServe GIF", u"gif", 0});
    out.push_back({u"image/tiff", u"TIFF", u"tif,tiff", 0});
    out.push_back({u"image/bmp", u"BMP", u"bmp", 0});
    return true;
}

bool KOSModuleCommonImpl::UnregisterImageTypes()
{
    if (m_imageManager == nullptr) return false;
    for (const char16_t* type : {u"image/png", u"image/emf", u"image/wmf"}) m_imageManager->UnregisterImageType(type);
    return true;
}

// The platform's drawing library needs no start-up and the rich-text engine no loading on Linux:
// the module's own Initialize and Uninitialize are the common ones, with the common clean-up
// after a failed start.
bool KOSModuleImpl::Initialize()
{
    if (KOSModuleCommonImpl::Initialize()) return true;
    Uninitialize();
    return false;
}

bool KOSModuleImpl::Uninitialize() { return KOSModuleCommonImpl::Uninitialize(); }

KOSModule* KGSNewModule(KOSRoot* root)
{
    return new (std::nothrow) KOSModuleImpl(root);
}
