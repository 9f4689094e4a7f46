#include "KOMExamViewPage.h"

#include <cmath>

#include "KOMExamViewLayout.h"
#include "KOMVoteQuestionBlock.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kom/KOMContainers.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMTypes.h"

namespace {

constexpr float kPageWidth = 1024.0f, kPageHeight = 768.0f;
constexpr float kClipLeft = 12.0f, kClipTop = 12.0f, kClipGrowth = 1.2f;

// The answer's letter: T and F for true/false, A to E for multiple choice.
KDKPtr<KGSImage> AnswerLabel(uint32_t kind, size_t index)
{
    static const char16_t* const kTrueFalse[] = {u"IMAGE_T", u"IMAGE_F"};
    static const char16_t* const kChoices[] = {u"IMAGE_A", u"IMAGE_B", u"IMAGE_C", u"IMAGE_D", u"IMAGE_E"};
    const char16_t* name = nullptr;
    if (kind == KOM_EXAMVIEW_TRUE_FALSE && index < std::size(kTrueFalse)) name = kTrueFalse[index];
    if (kind == KOM_EXAMVIEW_MULTIPLE_CHOICE && index < std::size(kChoices)) name = kChoices[index];
    KDKPtr<KGSImage> label;
    if (name != nullptr && !KDKGetImage(name, &label)) label.Release();
    return label;
}

}  // namespace

KDKPtr<KGSImage> RenderPreviewImage(KOMObject* object)
{
    KDKPtr<KGSImage> preview;
    KDKPtr<KOMMultimediaObject> media;
    KDKPtr<KMSMultimediaPlayer> player;
    KMSMultimediaClip* clip = nullptr;  // lent by the object
    if (object == nullptr || !KDKMultimediaFactory.IsValid() || !KDKGraphicsFactory.IsValid() ||
        !object->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&media)) ||
        !KDKMultimediaFactory->CreatePlayer(&player) || !player.IsValid() || !media->GetClip(&clip) || clip == nullptr)
        return preview;
    if (player->Open(clip, nullptr) != KMS_OPEN_OK) return preview;
    KOS_POINTF topLeft{}, bottomRight{};
    float rotation = 0;
    object->GetRect(&topLeft, &bottomRight, &rotation);
    const KMS_SIZE size{std::fabs(bottomRight.x - topLeft.x), std::fabs(bottomRight.y - topLeft.y)};
    player->SetSize(size);
    PushPlayerProperties(object, player.Get());
    KDKPtr<KGSGraphics> graphics;
    KGSImage* drawn = nullptr;  // lent by the surface
    if (size.width >= 1 && size.height >= 1 &&
        KDKGraphicsFactory->CreateBitmapGraphics(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height),
                                                 &graphics) &&
        graphics.IsValid()) {
        player->Draw(graphics.Get());
        KDKPtr<KOSObject> copy;
        if (graphics->GetImage(&drawn) && drawn != nullptr && drawn->Clone(&copy) && copy.IsValid())
            copy->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(&preview));
    }
    player->Close();
    return preview;
}

void CreateQuestionPage(KOSList* pages, const KOMExamViewQuestion& question, KMSMultimediaClip* clip,
                        KGSImage* preview, KOMObjectFactory* factory)
{
    KDKPtr<KOMObject> object;
    if (pages == nullptr || factory == nullptr ||
        !factory->CreateMultimediaAt(kClipLeft, kClipTop, clip, preview, 255, &object) || !object.IsValid())
        return;
    KOS_POINTF topLeft{}, bottomRight{};
    float rotation = 0;
    object->GetRect(&topLeft, &bottomRight, &rotation);
    object->SetRect(topLeft.x, topLeft.y, bottomRight.x * kClipGrowth, bottomRight.y * kClipGrowth, rotation);

    KDKPtr<KOSXMLElement> block;
    if (!BuildQuestionElement(question, &block)) return;
    object->SetMetaData(u"MM_VOTE_QUESTION", block.Get(), 0);
    if (KDKPtr<KGSImage> shown = RenderPreviewImage(object.Get()); shown.IsValid()) {
        KDKPtr<KOMMultimediaObject> media;
        if (object->QueryInterface(&IID_KOMMultimediaObject, reinterpret_cast<void**>(&media)))
            media->SetPreviewImage(shown.Get());
    }

    KDKPtr<KOSList> objects;
    if (!KDKObjectFactory->CreateList(&objects)) return;
    objects->AddTail(object.Get());
    // The captions count as the block's texts did, from the question's first picture on.
    int32_t counter = 1;
    LayoutPictures(objects.Get(), question.items.Get(), counter,
                   {question.questionRect[0], question.questionRect[1], question.questionRect[2], question.questionRect[3]},
                   nullptr, factory);
    KOMExamViewRect area{question.answerRect[0], question.answerRect[1], question.answerRect[2], question.answerRect[3]};
    for (size_t i = 0; i < question.answers.size(); ++i) {
        KDKPtr<KGSImage> label = AnswerLabel(question.kind, i);
        LayoutPictures(objects.Get(), question.answers[i].items.Get(), counter, area, label.Get(), factory);
        const float height = area.bottom - area.top;
        area.top += height;
        area.bottom += height;
    }

    KDKPtr<KOMLayerObject> layer;
    KDKPtr<KOSList> layers;
    KDKPtr<KOMPageObject> page;
    if (!factory->CreateLayer(objects.Get(), &layer) || !layer.IsValid() || !KDKObjectFactory->CreateList(&layers))
        return;
    layers->AddTail(layer.Get());
    if (!factory->CreatePage(kPageWidth, kPageHeight, 0xFFFFFFFF, layers.Get(), &page) || !page.IsValid()) return;
    page->SetCurrentLayerAt(0);
    pages->AddTail(page.Get());
}
