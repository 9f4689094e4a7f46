#include "KOMExamViewSerializerImpl.h"

#include "KOMExamViewPage.h"
#include "KOMExamViewPool.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKMediaFunctions.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMContainers.h"
#include "kom/KOMTypes.h"

namespace {

// Reads an archive picture through the image type registered for its extension.
KDKPtr<KGSImage> ReadPicture(KOSIO* entry, const std::u16string& extension)
{
    KDKPtr<KGSImage> image;
    const KDKString mimeType = KDKGetImageMimeType(extension.c_str());
    if (mimeType.IsEmpty() || !KDKGraphicsFactory.IsValid() ||
        !KDKGraphicsFactory->LoadImage(entry, mimeType.GetBuffer(), &image))
        image.Release();
    return image;
}

bool NewString(const char16_t* text, KOSString** out)
{
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text, out) && *out != nullptr;
}

}  // namespace

KOMExamViewSerializerImpl::KOMExamViewSerializerImpl(KOMObjectFactory* factory) : m_factory(factory) {}

uint32_t KOMExamViewSerializerImpl::AddRef()
{
    return static_cast<uint32_t>(KDKThreadExchange.IsValid() ? KDKThreadExchange->Increment(&m_refCount)
                                                             : __atomic_add_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST));
}

uint32_t KOMExamViewSerializerImpl::Release()
{
    const int32_t n = KDKThreadExchange.IsValid() ? KDKThreadExchange->Decrement(&m_refCount)
                                                  : __atomic_sub_fetch(&m_refCount, 1, __ATOMIC_SEQ_CST);
    if (n == 0) delete this;
    return static_cast<uint32_t>(n);
}

bool KOMExamViewSerializerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && (*id == IID_KOMSerializer || *id == IID_KOSInterface)) {
        AddRef();
        *out = static_cast<KOMSerializer*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

bool KOMExamViewSerializerImpl::GetExtension(KOSString** out) { return NewString(u"zip", out); }

bool KOMExamViewSerializerImpl::GetDescription(KOSString** out)
{
    return NewString(u"Blackboard 6.0-7.0 Files (zip)", out);
}

uint32_t KOMExamViewSerializerImpl::Load(KOSList* documents, const char16_t* path, const char16_t*, KOSEventListener*,
                                         uint32_t)
{
    KOMExamViewLoadState state;
    if (ReadExamViewPool(path, ReadPicture, state) != KOM_EXAMVIEW_LOADED) return static_cast<uint32_t>(state.result);

    KDKPtr<KMSMultimediaClip> clip;
    KGSImage* preview = nullptr;  // lent by the clip
    if (!KDKMultimediaFactory.IsValid() || !KDKMultimediaFactory->OpenClip(&KOM_EXAMVIEW_QUESTION_CLIP, &clip) ||
        !clip.IsValid() || clip->GetPreviewImage(&preview, nullptr) != 0 || preview == nullptr)
        return KOM_EXAMVIEW_NOTHING_BUILT;

    KDKPtr<KOSList> pages;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&pages) || !m_factory.IsValid())
        return KOM_EXAMVIEW_NOTHING_BUILT;
    for (const auto& [key, question] : state.questions)
        if (!question.answers.empty()) CreateQuestionPage(pages.Get(), question, clip.Get(), preview, m_factory.Get());
    KDKPtr<KOMDocumentObject> document;
    if (pages->IsEmpty() || !m_factory->CreateDocument(pages.Get(), &document) || !document.IsValid())
        return KOM_EXAMVIEW_NOTHING_BUILT;
    document->ClearUndo();
    document->ClearRedo();
    document->SetCurrentPageAt(0);
    if (documents != nullptr) documents->AddTail(document.Get());
    return KOM_EXAMVIEW_LOADED;
}
