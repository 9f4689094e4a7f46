#include "KOMFileTypes.h"

#include "KOMFileFilters.h"

#include "KOMHelperSupport.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSImageManager.h"
#include "kdk/KDKModule.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMObjectFactory.h"

namespace {

constexpr uint32_t kPictureCapabilities = KGS_IMAGE_READ_BITMAP | KGS_IMAGE_READ_VECTOR;


template <class F>
void ForEachString(KOSCollection* collection, F&& f)
{
    KDKPtr<KOSEnumeration> items;
    if (collection == nullptr || !collection->GetEnumeration(&items)) return;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        if (KDKPtr<KOSString> text = KOMQuery<KOSString>(item, IID_KOSString); text.IsValid()) f(text.Get());
    }
}

} // namespace

bool IsDocumentExtension(const char16_t* extension)
{
    KDKPtr<KOMSerializerManager> registry = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
    return extension != nullptr && registry.IsValid() &&
           registry->SupportsExtension(extension, KOM_SERIALIZER_CAN_LOAD, KOM_SERIALIZER_WHOLE_DOCUMENT);
}

bool IsMultimediaExtension(const char16_t* extension)
{
    // The multimedia system is optional: without its manager no extension plays.
    return extension != nullptr && KDKMultimediaManager.IsValid() && KDKMultimediaManager->IsSupportedType(extension);
}

bool IsPictureFile(const char16_t* path)
{
    KDKPtr<KGSImageManager> images = KOMRootService<KGSImageManager>(IID_KGSImageManager);
    KDKPtr<KOSString> type;
    const std::u16string extension = KOMExtensionOf(path);
    if (!images.IsValid() || extension.empty() || !images->GetImageTypeForExtension(extension.c_str(), &type) ||
        !type.IsValid())
        return false;
    return images->IsImageType(type->GetBuffer(), KGS_IMAGE_READ_BITMAP) ||
           images->IsImageType(type->GetBuffer(), KGS_IMAGE_READ_VECTOR);
}

bool GetPictureExtensions(KOSList** out)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    KDKPtr<KGSImageManager> images = KOMRootService<KGSImageManager>(IID_KGSImageManager);
    KDKPtr<KOSList> types;
    if (!images.IsValid() || !images->GetImageTypes(kPictureCapabilities, &types, 0)) return true;
    ForEachString(types.Get(), [&](KOSString* type) {
        KDKPtr<KOSList> extensions;
        if (images->GetImageTypeExtensions(type->GetBuffer(), &extensions, 0))
            ForEachString(extensions.Get(), [&](KOSString* extension) { (*out)->AddTail(extension); });
    });
    return true;
}

std::vector<std::u16string> KOMDocumentExtensions()
{
    std::vector<std::u16string> out;
    KDKPtr<KOMSerializerManager> registry = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
    KDKPtr<KOSList> serializers;
    if (!registry.IsValid() ||
        !registry->GetSerializers(KOM_SERIALIZER_CAN_LOAD, 0, KOM_SERIALIZER_WHOLE_DOCUMENT, &serializers, 0))
        return out;
    KDKPtr<KOSEnumeration> items;
    if (!serializers->GetEnumeration(&items)) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        KDKPtr<KOMSerializer> serializer = KOMQuery<KOMSerializer>(item, IID_KOMSerializer);
        KDKPtr<KOSString> extension;
        if (serializer.IsValid() && serializer->GetExtension(&extension)) out.push_back(KOMText(extension.Get()));
    }
    return out;
}

std::vector<std::u16string> KOMStringsOf(KOSCollection* list)
{
    std::vector<std::u16string> out;
    ForEachString(list, [&](KOSString* text) { out.push_back(KOMText(text)); });
    return out;
}

std::vector<std::u16string> KOMMediaExtensions(uint32_t mask)
{
    KDKPtr<KOSList> extensions;
    if (!KDKMultimediaManager.IsValid() || !KDKMultimediaManager->GetSupportedTypes(mask, &extensions)) return {};
    return KOMStringsOf(extensions.Get());
}

std::vector<std::u16string> KOMPictureExtensions()
{
    KDKPtr<KOSList> list;
    GetPictureExtensions(&list);
    return KOMStringsOf(list.Get());
}
