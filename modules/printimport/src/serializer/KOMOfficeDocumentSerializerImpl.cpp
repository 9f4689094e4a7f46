#include "KOMOfficeDocumentSerializerImpl.h"

#include "KOMPrintCaptureImport.h"
#include "kdk/KDKCore.h"
#include "kom/KOMTypes.h"

KOMPrintSerializerBase::KOMPrintSerializerBase(const char16_t* extension, const char16_t* description,
                                               KOMObjectFactory* factory, uint32_t eventType)
    : m_extension(extension != nullptr ? extension : u""),
      m_description(description != nullptr ? description : u""),
      m_factory(factory),
      m_eventType(eventType)
{
}

uint32_t KOMPrintSerializerBase::AddRef() { return static_cast<uint32_t>(__atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST)); }

uint32_t KOMPrintSerializerBase::Release()
{
    const int32_t n = __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMPrintSerializerBase::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && (*id == IID_KOMSerializer || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KOMSerializer*>(this);
        return true;
    }
    if (id != nullptr && *id == IID_KOMStoppableLoad) {
        AddRef();
        *out = static_cast<KOMStoppableLoad*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KOMPrintSerializerBase::GetExtension(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_extension.c_str(), out);
}

bool KOMPrintSerializerBase::GetDescription(KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_description.c_str(), out);
}

int32_t KOMOfficeDocumentSerializerImpl::GetKind() const
{
    if (m_extension == u"doc" || m_extension == u"docx") return KOM_CONVERSION_WORD;
    if (m_extension == u"ppt" || m_extension == u"pptx") return KOM_CONVERSION_POWERPOINT;
    return KOM_CONVERSION_OTHER;
}

uint32_t KOMOfficeDocumentSerializerImpl::Import(KOSList* documents, const char16_t* path, KOSEventListener* progress,
                                                 const std::atomic<bool>* stop)
{
    return KOMPrintCaptureLoad(documents, path, GetKind(), 0, m_factory.Get(), stop, progress, m_eventType);
}
