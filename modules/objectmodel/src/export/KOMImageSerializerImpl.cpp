#include "KOMImageSerializerImpl.h"

#include <unistd.h>

#include <new>

#include "../serializer/KOMInkText.h"
#include "KOMPageImage.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKPtr.h"

KOMImageSerializerImpl* KOMImageSerializerImpl::Create(const char16_t* mimeType, const char16_t* description,
                                                       KOSCollection* extensions, bool vector)
{
    auto* serializer = new (std::nothrow) KOMImageSerializerImpl();
    if (serializer == nullptr) return nullptr;
    serializer->m_extension = mimeType != nullptr ? mimeType : u"";
    serializer->m_description = description != nullptr ? description : u"";
    serializer->m_vector = vector;
    KDKPtr<KOSEnumeration> e;
    if (extensions != nullptr && extensions->GetEnumeration(&e) && e.IsValid()) {
        while (e->HasMoreElements()) {
            KOSInterface* element = nullptr;
            if (!e->GetNextElement(&element) || element == nullptr) break;
            KDKPtr<KOSString> text;
            if (element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) && text.IsValid())
                serializer->m_extensions.emplace_back(text->GetBuffer());
        }
    }
    if (!serializer->m_extensions.empty()) serializer->m_extension = serializer->m_extensions.front();
    return serializer;
}

uint32_t KOMImageSerializerImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KOMImageSerializerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOMSerializer && *id != IID_KOSInterface)) return false;
    *out = static_cast<KOMSerializer*>(this);
    AddRef();
    return true;
}

bool KOMImageSerializerImpl::GetExtension(KOSString** out)
{
    return out != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_extension.c_str(), out);
}

bool KOMImageSerializerImpl::GetDescription(KOSString** out)
{
    return out != nullptr && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_description.c_str(), out);
}

uint32_t KOMImageSerializerImpl::GetCapabilities()
{
    return m_vector ? uint32_t{KOM_SERIALIZER_CAN_SAVE} : uint32_t{KOM_SERIALIZER_CAN_SAVE | KOM_SERIALIZER_ASK_SIZE};
}

uint32_t KOMImageSerializerImpl::Load(KOSList*, const char16_t*, const char16_t*, KOSEventListener*, uint32_t)
{
    return 2;
}

std::u16string KOMImageSerializerImpl::PageFileName(const std::u16string& path, uint32_t number, uint32_t count)
{
    if (count == 1) return path;
    // Title and extension come from the file's own name: a dot in a folder name does not split.
    const size_t slash = path.rfind(u'/');
    const size_t nameStart = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot < nameStart) dot = path.size();
    return path.substr(0, dot) + u"_" + kom_ink::ToUtf16(std::to_string(number)) + path.substr(dot);
}

uint32_t KOMImageSerializerImpl::Save(KOSCollection* objects, const char16_t* path, uint32_t width, uint32_t height,
                                      const char16_t*, KOSEventListener* progress, uint32_t)
{
    if (objects == nullptr || path == nullptr || !KDKObjectFactory.IsValid()) return 1;
    const std::u16string target = path;
    const std::string native = kom_ink::ToUtf8(target);
    if (::access(native.c_str(), F_OK) == 0 && ::access(native.c_str(), W_OK) != 0) return 1;

    std::vector<KDKPtr<KOMObject>> pages;
    KDKPtr<KOSEnumeration> e;
    if (!objects->GetEnumeration(&e) || !e.IsValid()) return 1;
    while (e->HasMoreElements()) {
        KOSInterface* element = nullptr;
        if (!e->GetNextElement(&element)) break;
        KDKPtr<KOMObject> object;
        if (element == nullptr || !element->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)))
            continue;
        if (object->GetType() == KOM_TYPE_PAGE) {
            pages.push_back(object);
        } else if (object->GetType() == KOM_TYPE_DOCUMENT) {
            KDKPtr<KOMGroupObject> document;
            object->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document));
            for (uint32_t i = 0; document.IsValid() && i < document->GetChildCount(); ++i) {
                KDKPtr<KOMObject> child;
                if (document->GetChild(i, &child) && child.IsValid() && child->GetType() == KOM_TYPE_PAGE)
                    pages.push_back(child);
            }
        }
    }
    const auto count = static_cast<uint32_t>(pages.size());
    for (uint32_t n = 1; n <= count; ++n) {
        NotifySerializerStatus(progress, n, count, 2);
        KOSString* file = nullptr;
        if (!KDKObjectFactory->CreateString(PageFileName(target, n, count).c_str(), &file)) return 1;
        if (!RenderPageImage(width, height, pages[n - 1].Get(), file, true, m_vector, m_extension.c_str())) return 1;
    }
    return 0;
}
