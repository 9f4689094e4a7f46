#include "KSAModalDialogRun.h"

#include <string.h>

#include "kdk/KDKModule.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowTable.h"

namespace {

// Dialog placement flags: centred over the owner.
constexpr uint32_t kModalDialogPlacement = 0x22;

} // namespace

uint32_t KSARunModalLayout(const char16_t* layout, uint32_t style, KWSModalDialogWindow*& window,
                           KOSEventListener* listener, KWSWindow* owner)
{
    window = nullptr;
    if (!KDKWindowTable.IsValid()) return 2;
    if (!KDKWindowTable->CreateModalDialogWindow(layout, 0, 0, 0, 0, style, kModalDialogPlacement, &window) ||
        window == nullptr) {
        window = nullptr;
        return 2;
    }
    if (listener != nullptr) window->AddListener(listener);
    uint32_t result = window->DoModal(owner);
    if (listener != nullptr) window->RemoveListener(listener);
    window->Release();
    window = nullptr;
    // A loop that could not run counts as cancelled.
    if (result == 0xFFFFFFFF) result = 2;
    return result;
}

void KSAWipeString(KOSString* string)
{
    if (string == nullptr) return;
    const uint32_t length = string->GetLength();
    for (uint32_t i = 0; i < length; ++i) string->SetAt(i, 0);
}

void KSAWipeString(std::u16string& text)
{
    if (!text.empty()) explicit_bzero(text.data(), text.size() * sizeof(char16_t));
    text.clear();
}

void KSAReleaseSecret(KOSString*& string)
{
    if (string == nullptr) return;
    KSAWipeString(string);
    string->Release();
    string = nullptr;
}
