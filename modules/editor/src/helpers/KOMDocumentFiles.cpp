#include "KOMDocumentFiles.h"

#include <string>

#include "KOMFileTypes.h"
#include "KOMFilePaths.h"
#include "KOMGeometryHelpers.h"
#include "KOMHelperSupport.h"
#include "KOMHyperlinks.h"
#include "KOMPageQueries.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMStoppableLoad.h"
#include "kgs/KGSImageManager.h"
#include "kdk/KDKModule.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMObjectFactory.h"

namespace {

constexpr char16_t kNativeExtension[] = u"ink";


bool LoadsDocuments(KOMSerializer* serializer)
{
    return serializer != nullptr && (serializer->GetModeFlags(1) & KOM_SERIALIZER_WHOLE_DOCUMENT) != 0;
}

KDKPtr<KOMDocumentObject> FirstDocument(KOSList* list)
{
    KOSInterface* head = nullptr; // borrowed
    if (list == nullptr || !list->GetHead(&head)) return {};
    return KOMQuery<KOMDocumentObject>(head, IID_KOMDocumentObject);
}

KOMObject* LoadPicture(const char16_t* path, uint32_t options)
{
    KDKPtr<KGSImageManager> images = KOMRootService<KGSImageManager>(IID_KGSImageManager);
    KDKPtr<KGSGraphicsFactory> graphics = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KOSString> type;
    const std::u16string extension = KOMExtensionOf(path);
    if (!images.IsValid() || !graphics.IsValid() || !KDKIOFactory.IsValid() ||
        !images->GetImageTypeForExtension(extension.c_str(), &type) || !type.IsValid())
        return nullptr;
    KDKPtr<KOSIO> stream;
    if (!KDKIOFactory->CreateFileIO(&stream) || !stream->Open(path, 1)) return nullptr;
    KOMObject* object = nullptr;
    KDKPtr<KGSImage> image;
    if (graphics->LoadImage(stream.Get(), type->GetBuffer(), &image) && image.IsValid() && image->GetWidth() != 0 &&
        image->GetHeight() != 0)
        object = CreateImageObject(image.Get(), (options & ~0xFFu) | KOM_IMAGE_PLACE_SHRINK);
    stream->Close();
    return object;
}

} // namespace

bool CreateBlankDocument(KOMDocumentObject** out)
{
    *out = nullptr;
    KDKPtr<KOMObjectFactory> factory = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOSList> pages;
    if (!factory.IsValid() || !CreateBlankPage(&page) || !KDKObjectFactory->CreateList(&pages)) return false;
    pages->AddTail(page.Get());
    if (!factory->CreateDocument(pages.Get(), out) || *out == nullptr) return false;
    (*out)->SetCurrentPage(page.Get());
    return true;
}

namespace {

// The serializer of the path's extension, or the native one when none that loads whole
// documents claims it; null without a serializer registry.
KDKPtr<KOMSerializer> SerializerForLoad(const char16_t* path)
{
    KDKPtr<KOMSerializer> serializer;
    KDKPtr<KOMSerializerManager> registry = KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
    if (!registry.IsValid()) return serializer;
    const std::u16string extension = KOMExtensionOf(path);
    if (!extension.empty()) registry->GetSerializer(extension.c_str(), &serializer);
    if (!LoadsDocuments(serializer.Get())) {
        serializer.Release();
        registry->GetSerializer(kNativeExtension, &serializer);
    }
    return serializer;
}

} // namespace

bool LoadCanBeStopped(const char16_t* path)
{
    KDKPtr<KOMSerializer> serializer = SerializerForLoad(path);
    return serializer.IsValid() && KOMQuery<KOMStoppableLoad>(serializer.Get(), IID_KOMStoppableLoad).IsValid();
}

uint32_t LoadDocumentFile(const char16_t* path, const char16_t* password, KOSEventListener* progress,
                          KOMDocumentObject** out, const std::atomic<bool>* stop)
{
    *out = nullptr;
    KDKPtr<KOMSerializer> serializer = SerializerForLoad(path);
    if (!serializer.IsValid()) return 1;
    KDKPtr<KOSList> documents;
    if (!KDKObjectFactory->CreateList(&documents)) return 1;
    // The password reaches the serializer: a protected notebook answers 7 until it has one.
    KDKPtr<KOMStoppableLoad> stoppable;
    if (stop != nullptr) stoppable = KOMQuery<KOMStoppableLoad>(serializer.Get(), IID_KOMStoppableLoad);
    const uint32_t result = stoppable.IsValid() ? stoppable->LoadStoppable(documents.Get(), path, progress, stop)
                                                : serializer->Load(documents.Get(), path, password, progress, 1);
    KDKPtr<KOMDocumentObject> document = FirstDocument(documents.Get());
    if (document.IsValid()) {
        MakeFileLinksAbsolute(document.Get(), KOMFolderOf(KOMText(path)).c_str());
        *out = document.Get();
        (*out)->AddRef();
    }
    return result;
}

bool LoadNativeDocument(const char16_t* path, KOMDocumentObject** out)
{
    *out = nullptr;
    if (KOMExtensionOf(path) != kNativeExtension) return false;
    KDKPtr<KOMDocumentObject> document;
    if (LoadDocumentFile(path, nullptr, nullptr, &document) != 0 || !document.IsValid()) return false;
    *out = document.Get();
    (*out)->AddRef();
    return true;
}

KOMObject* LoadFileAsObject(const char16_t* path, uint32_t imageOptions)
{
    if (path == nullptr) return nullptr;
    if (KOMExtensionOf(path) == kNativeExtension) {
        KOMDocumentObject* document = nullptr;
        if (LoadDocumentFile(path, nullptr, nullptr, &document) == 0) return document;
        if (document != nullptr) document->Release();
        return nullptr;
    }
    if (IsPictureFile(path)) return LoadPicture(path, imageOptions);
    const std::u16string extension = KOMExtensionOf(path);
    if (!IsMultimediaExtension(extension.c_str())) return nullptr;
    // A sound, video or movie is placed as on a page of the standard size.
    KOMObject* clip = CreateClipObject(path, extension.c_str());
    FitObjectToPage(nullptr, clip, true);
    return clip;
}

KOMObject* CreateClipObject(const char16_t* path, const char16_t* extension, bool* unplayable)
{
    if (unplayable != nullptr) *unplayable = false;
    KDKPtr<KMSMultimediaClip> clip;
    if (!KDKMultimediaFactory.IsValid() || !KDKMultimediaFactory->CreateClip(path, nullptr, extension, false, &clip) ||
        !clip.IsValid()) {
        if (unplayable != nullptr) *unplayable = true;
        return nullptr;
    }
    KDKPtr<KOMObjectFactory> objects = KOMRootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KGSImage* preview = nullptr; // lent by the clip
    KOMObject* object = nullptr;
    if (!objects.IsValid() || clip->GetPreviewImage(&preview, nullptr) != 0 ||
        !objects->CreateMultimediaAt(0, 0, clip.Get(), preview, 0xFF, &object))
        return nullptr;
    return object;
}

uint32_t SaveObjectsWithSerializer(KOMSerializer* serializer, KOSList* objects, const char16_t* path, uint32_t width,
                                   uint32_t height, const char16_t* templateFolder, KOSEventListener* progress)
{
    if (serializer == nullptr) return 1;
    KDKPtr<KOMDocumentObject> document;
    if (objects != nullptr && objects->GetCount() == 1) {
        document = FirstDocument(objects);
        if (document.IsValid() && document->GetType() != KOM_TYPE_DOCUMENT) document.Release();
    }
    const std::u16string folder = KOMFolderOf(KOMText(path));
    if (document.IsValid()) MakeFileLinksRelative(document.Get(), folder.c_str());
    const uint32_t result = serializer->Save(objects, path, width, height, templateFolder, progress, 1);
    if (document.IsValid()) MakeFileLinksAbsolute(document.Get(), folder.c_str());
    return result;
}
