#include "KOSModuleImpl.h"

#include <new>

#include "KOMGlobals.h"
#include "KOMObjectFactoryImpl.h"
#include "KOMPageImage.h"
#include "../export/KOMHTMLSerializerImpl.h"
#include "../export/KOMImageSerializerImpl.h"
#include "../serializer/KOMInkSerializerImpl.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSImageManager.h"
#include "kos/KOSString.h"

KOSModuleImpl::KOSModuleImpl(KOSRoot* root) : KDKModuleObject(root, nullptr)
{
    // Graphics required, multimedia tolerated.
    Setup(0, this, KDK_SYSTEM_GRAPHICS | KDK_SYSTEM_MULTIMEDIA | (KDK_SYSTEM_MULTIMEDIA << 16));
}

KOSModuleImpl::~KOSModuleImpl() = default;

bool KOSModuleImpl::GetName(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(u"Object Model", out);
}

bool KOSModuleImpl::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() &&
           KDKObjectFactory->CreateString(u"This module contains the Object Model.", out);
}

bool KOSModuleImpl::GetRequiredInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKModule::GetRequiredInterfaces(out)) return false;
    return KDKAppendInterfaceId(*out, IID_KGSImageManager);
}

bool KOSModuleImpl::GetOptionalInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKModule::GetOptionalInterfaces(out);
}

bool KOSModuleImpl::GetProvidedInterfaces(KOSList** out, uint32_t)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !CreateInterfaceList(out)) return false;
    return KDKAppendInterfaceId(*out, IID_KOMObjectFactory) && KDKAppendInterfaceId(*out, IID_KOMSerializerManager) &&
           KDKAppendInterfaceId(*out, IID_KOMInkRecognitionManager);
}

bool KOSModuleImpl::AddRequiredInterfaces(KOSList* wanted, uint32_t)
{
    KDKAppendInterfaceId(wanted, IID_KOMSerializer);
    KDKAppendInterfaceId(wanted, IID_KOMInkRecognizer);
    KDKModule::AddRequiredInterfaces(wanted);
    return true;
}

bool KOSModuleImpl::Initialize()
{
    if (!InitializeImpl(nullptr)) return false;
    KOMResolveEventTypes();
    m_graphicsEventType = KDKEventFactory->GetEventType(&KGS_EVENT_TYPE_GRAPHICS);

    m_imageManager.Release();
    KDKPtr<KOSInterface> service;
    if (KDKRoot->GetService(&IID_KGSImageManager, &service) && service.IsValid())
        service->QueryInterface(&IID_KGSImageManager, reinterpret_cast<void**>(&m_imageManager));

    m_factory.Attach(KOMObjectFactoryImpl::Create());
    m_serializerManager.Release();
    m_recognitionManager.Release();
    if (m_factory.IsValid()) {
        m_factory->QueryInterface(&IID_KOMSerializerManager, reinterpret_cast<void**>(&m_serializerManager));
        m_factory->QueryInterface(&IID_KOMInkRecognitionManager, reinterpret_cast<void**>(&m_recognitionManager));
    }
    const bool ready = m_imageManager.IsValid() && m_factory.IsValid() && m_serializerManager.IsValid() &&
                       m_recognitionManager.IsValid() &&
                       KDKRoot->RegisterService(&IID_KOMObjectFactory, static_cast<KOMObjectFactory*>(m_factory.Get())) &&
                       KDKRoot->RegisterService(&IID_KOMSerializerManager, m_serializerManager.Get()) &&
                       KDKRoot->RegisterService(&IID_KOMInkRecognitionManager, m_recognitionManager.Get());
    if (!ready) {
        Uninitialize();
        return false;
    }
    KOMModuleFactory = m_factory.Get();
    KOMModuleImageManager = m_imageManager.Get();
    KDKObjectFactory->CreateArray(&m_serializers);
    KDKEventFactory->CreateEventListener(this, false, &m_listener);
    KDKThreadFactory->CreateThreadSync(&m_lock);
    if (m_listener.IsValid()) m_imageManager->AddListener(m_listener.Get());
    RegisterSerializers();
    return true;
}

void KOSModuleImpl::RegisterSerializers()
{
    // The module's own formats, the native notebook first; the array keeps what this module
    // added to the manager.
    KDKThreadSyncLock lock(m_lock.Get());
    if (!m_serializers.IsValid() || !m_serializerManager.IsValid()) return;
    KDKPtr<KOMSerializer> ink;
    ink.Attach(KOMInkSerializerImpl::Create());
    if (ink.IsValid() && m_serializerManager->AddSerializer(ink.Get())) m_serializers->Add(ink.Get());
    KDKPtr<KOMSerializer> html;
    html.Attach(KOMHTMLSerializerImpl::Create());
    if (html.IsValid() && m_serializerManager->AddSerializer(html.Get())) m_serializers->Add(html.Get());
    // One page image exporter per image type the image manager writes: bitmaps, then vectors.
    for (const bool vector : {false, true}) {
        KDKPtr<KOSList> types;
        if (!m_imageManager.IsValid() ||
            !m_imageManager->GetImageTypes(vector ? KGS_IMAGE_WRITE_VECTOR : KGS_IMAGE_WRITE_BITMAP, &types, 0) ||
            !types.IsValid())
            continue;
        KDKPtr<KOSEnumeration> e;
        if (!types->GetEnumeration(&e) || !e.IsValid()) continue;
        while (e->HasMoreElements()) {
            KOSInterface* element = nullptr;
            KDKPtr<KOSString> mime;
            if (!e->GetNextElement(&element) || element == nullptr ||
                !element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&mime)))
                continue;
            AddImageExporter(mime->GetBuffer(), vector);
        }
    }
}

void KOSModuleImpl::AddImageExporter(const char16_t* mimeType, bool vector)
{
    KDKPtr<KOSString> description;
    KDKPtr<KOSList> extensions;
    m_imageManager->GetImageTypeDescription(mimeType, &description);
    m_imageManager->GetImageTypeExtensions(mimeType, &extensions, 0);
    KDKPtr<KOMSerializer> image;
    image.Attach(KOMImageSerializerImpl::Create(mimeType, description.IsValid() ? description->GetBuffer() : u"",
                                                extensions.Get(), vector));
    if (!image.IsValid() || !m_serializerManager->AddSerializer(image.Get())) return;
    m_serializers->Add(image.Get());
    m_imageExporters.emplace_back(mimeType, image);
}

void KOSModuleImpl::RemoveFromManager(KOMSerializer* serializer)
{
    KDKPtr<KOSString> extension;
    KDKPtr<KOMSerializer> filed;
    // Only where the manager still holds this very serializer: a foreign one of the same
    // extension stays.
    if (serializer->GetExtension(&extension) && extension.IsValid() &&
        m_serializerManager->GetSerializer(extension->GetBuffer(), &filed) && filed.Get() == serializer)
        m_serializerManager->RemoveSerializer(extension->GetBuffer());
}

void KOSModuleImpl::UnregisterSerializers()
{
    KDKThreadSyncLock lock(m_lock.Get());
    if (!m_serializers.IsValid() || !m_serializerManager.IsValid()) return;
    for (uint32_t i = 0; i < m_serializers->GetCount(); ++i) {
        KOSInterface* element = nullptr;
        if (m_serializers->GetAt(i, &element) && element != nullptr) RemoveFromManager(static_cast<KOMSerializer*>(element));
    }
    m_imageExporters.clear();
}

void KOSModuleImpl::RegisterImageExporters(const char16_t* mimeType)
{
    KDKThreadSyncLock lock(m_lock.Get());
    if (!m_serializers.IsValid() || !m_serializerManager.IsValid() || !m_imageManager.IsValid()) return;
    for (auto& [mime, exporter] : m_imageExporters)
        if (mime == mimeType) return; // known already
    for (const bool vector : {false, true})
        if (m_imageManager->IsImageType(mimeType, vector ? KGS_IMAGE_WRITE_VECTOR : KGS_IMAGE_WRITE_BITMAP))
            AddImageExporter(mimeType, vector);
}

void KOSModuleImpl::UnregisterImageSerializer(const char16_t* mimeType)
{
    KDKThreadSyncLock lock(m_lock.Get());
    if (!m_serializerManager.IsValid()) return;
    // The exporters are filed by extension: each made for the type goes, by its own key.
    for (auto it = m_imageExporters.begin(); it != m_imageExporters.end();) {
        if (it->first != mimeType) {
            ++it;
            continue;
        }
        RemoveFromManager(it->second.Get());
        for (uint32_t i = 0; m_serializers.IsValid() && i < m_serializers->GetCount(); ++i) {
            KOSInterface* element = nullptr;
            if (m_serializers->GetAt(i, &element) && element == static_cast<KOSInterface*>(it->second.Get())) {
                m_serializers->RemoveAt(i);
                break;
            }
        }
        it = m_imageExporters.erase(it);
    }
}

void KOSModuleImpl::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    KOS_EVENT_DATA* record = event->GetData();
    if (record == nullptr || KOSEventTypeOf(record->code) != (m_graphicsEventType & 0xFFF) ||
        KOSEventGroupOf(record->code) != 0)
        return;
    if (record->size < sizeof(KGS_IMAGE_TYPE_EVENT_DATA)) return;
    const char16_t* mimeType = static_cast<KGS_IMAGE_TYPE_EVENT_DATA*>(record)->mimeType;
    if (mimeType == nullptr) return;
    if (KOSEventCodeOf(record->code) == KGS_EVENT_IMAGE_TYPE_REGISTERED) RegisterImageExporters(mimeType);
    if (KOSEventCodeOf(record->code) == KGS_EVENT_IMAGE_TYPE_UNREGISTERED) UnregisterImageSerializer(mimeType);
}

bool KOSModuleImpl::Uninitialize()
{
    if (m_serializers.IsValid() && m_serializerManager.IsValid()) UnregisterSerializers();
    if (KOMModuleFactory == m_factory.Get()) KOMModuleFactory = nullptr;
    if (KOMModuleImageManager == m_imageManager.Get()) KOMModuleImageManager = nullptr;
    if (m_factory.IsValid()) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KOMObjectFactory, &held) &&
            held.Get() == static_cast<KOSInterface*>(static_cast<KOMObjectFactory*>(m_factory.Get())))
            KDKRoot->UnregisterService(&IID_KOMObjectFactory);
        m_factory.Release();
    }
    if (m_serializerManager.IsValid()) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KOMSerializerManager, &held) &&
            held.Get() == static_cast<KOSInterface*>(m_serializerManager.Get()))
            KDKRoot->UnregisterService(&IID_KOMSerializerManager);
        m_serializerManager.Release();
    }
    if (m_recognitionManager.IsValid()) {
        KDKPtr<KOSInterface> held;
        if (KDKRoot.IsValid() && KDKRoot->GetService(&IID_KOMInkRecognitionManager, &held) &&
            held.Get() == static_cast<KOSInterface*>(m_recognitionManager.Get()))
            KDKRoot->UnregisterService(&IID_KOMInkRecognitionManager);
        m_recognitionManager.Release();
    }
    m_serializers.Release();
    if (m_listener.IsValid()) {
        if (m_imageManager.IsValid()) m_imageManager->RemoveListener(m_listener.Get());
        m_listener.Release();
    }
    m_lock.Release();
    m_imageManager.Release();
    return UninitializeImpl();
}

extern "C" __attribute__((visibility("default"))) bool KOSLoadModule(KOSRoot* root, KOSModule** module)
{
    *module = new (std::nothrow) KOSModuleImpl(root);
    return *module != nullptr;
}
