#include "KICStepCommon.h"

#include "kdk/KDKModule.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindowSystem.h"

const char16_t* KICModuleString(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr ? text : u"";
}

uint32_t KICDialogFaceColour() { return KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(13) : 0xFFF0F0F0; }

void KICPaintStepFrame(KGSGraphics* graphics, float width, float height)
{
    graphics->FillRectangle(0, 0, width, height, KICDialogFaceColour());
    graphics->SetSmoothing(true);
    const KOS_POINTF top[2] = {{0, 0}, {width, 0}};
    const KOS_POINTF bottom[2] = {{0, height - 1}, {width, height - 1}};
    graphics->DrawLines(top, 2, 0xFFC0C0C0, 1.0f, 0, 2, 2, 2);
    graphics->DrawLines(bottom, 2, 0xFFC0C0C0, 1.0f, 0, 2, 2, 2);
}

void KICCloseStepWindow(KWSWindow*& window, KOSEventListener* listener)
{
    if (window == nullptr) return;
    if (listener != nullptr) window->RemoveListener(listener);
    window->Close();
    window->Release();
    window = nullptr;
}

void KICCloseWizard(KICActivityWizardManagerCallback* manager)
{
    if (manager == nullptr) return;
    if (KWSModalDialogWindow* wizard = manager->GetWizardWindow(); wizard != nullptr) wizard->Close();
}

std::u16string KICTrimmed(const std::u16string& text)
{
    const auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f'; };
    size_t first = 0, last = text.size();
    while (first < last && space(text[first])) ++first;
    while (last > first && space(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::vector<std::u16string> KICSplitWords(const std::u16string& text, char16_t separator)
{
    std::vector<std::u16string> words;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::u16string::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}
