#include "KSAScribepadLinks.h"

#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTextObject.h"
#include "kom/KOMTypes.h"
#include "kos/KOSCollections.h"
#include "kos/KOSRoot.h"
#include "kws/KWSFormattedEditWindow.h"
#include "kws/KWSWindowFactory.h"

namespace {

constexpr uint32_t kHandwriting = 0;
constexpr uint32_t kTextObjectType = 16;

// The plain text of rich text, through a formatted edit window that is never shown.
std::u16string PlainText(const char16_t* rtf)
{
    if (!KDKWindowFactory.IsValid() || rtf == nullptr) return {};
    KDKPtr<KWSWindow> window;
    if (!KDKWindowFactory->CreateFormattedEditWindowDefault(u"WINDOW_EDIT", 0, 0, 100, 100, 0, 0, nullptr, u"",
                                                            &window) ||
        !window.IsValid())
        return {};
    std::u16string text;
    KDKPtr<KWSFormattedEditWindow> edit;
    if (window->QueryInterface(&IID_KWSFormattedEditWindow, reinterpret_cast<void**>(&edit)) && edit.IsValid() &&
        edit->SetRtf(rtf)) {
        KDKPtr<KOSString> plain;
        if (edit->GetWindowText(&plain) && plain.IsValid()) text.assign(plain->GetBuffer(), plain->GetLength());
    }
    window->Close();
    return text;
}

} // namespace

std::u16string KSARecognizeStrokes(const std::vector<KDKPtr<KOMObject>>& strokes)
{
    if (strokes.empty() || !KDKRoot.IsValid()) return {};
    KDKPtr<KOMInkRecognitionManager> manager;
    KOSInterface* service = nullptr;
    if (KDKRoot->GetService(&IID_KOMInkRecognitionManager, &service) && service != nullptr) {
        if (!service->QueryInterface(&IID_KOMInkRecognitionManager, reinterpret_cast<void**>(&manager)))
            manager.Release();
        service->Release();
    }
    KDKPtr<KOSList> recognizers;
    if (!manager.IsValid() || !manager->GetRecognizers(kHandwriting, &recognizers, 1) || !recognizers.IsValid())
        return {};
    KDKPtr<KOSEnumeration> each;
    KOSInterface* first = nullptr; // borrowed
    if (!recognizers->GetEnumeration(&each) || !each.IsValid() || !each->HasMoreElements() ||
        !each->GetNextElement(&first) || first == nullptr)
        return {};
    KDKPtr<KOMInkRecognizer> recognizer;
    if (!first->QueryInterface(&IID_KOMInkRecognizer, reinterpret_cast<void**>(&recognizer)) || !recognizer.IsValid())
        return {};
    KDKPtr<KOSList> input;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&input) || !input.IsValid()) return {};
    for (const KDKPtr<KOMObject>& stroke : strokes) input->AddTail(stroke.Get());
    KDKPtr<KOSList> results;
    if (!recognizer->Recognize(input.Get(), &results, 0, 1) || !results.IsValid()) return {};
    std::u16string text;
    KDKPtr<KOSEnumeration> result;
    if (!results->GetEnumeration(&result) || !result.IsValid()) return {};
    while (result->HasMoreElements()) {
        KOSInterface* element = nullptr; // borrowed
        if (!result->GetNextElement(&element) || element == nullptr) continue;
        KDKPtr<KOMObject> object;
        if (!element->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)) || !object.IsValid() ||
            object->GetType() != kTextObjectType)
            continue;
        KDKPtr<KOMTextObject> textObject;
        KDKPtr<KOSString> rtf;
        if (!object->QueryInterface(&IID_KOMTextObject, reinterpret_cast<void**>(&textObject)) ||
            !textObject.IsValid() || !textObject->GetText(&rtf) || !rtf.IsValid())
            continue;
        text += PlainText(rtf->GetBuffer());
        text += u' ';
    }
    return text;
}
