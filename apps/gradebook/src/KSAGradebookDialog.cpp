#include "KSAGradebookDialog.h"

#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kos/KOSString.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowTable.h"

uint32_t KSARunGradebookDialog(const char16_t* layout, uint32_t style, KWSModalDialogWindow*& window,
                               KOSEventListener* listener, KWSWindow* owner)
{
    window = nullptr;
    if (!KDKWindowTable.IsValid()) return 2;
    if (!KDKWindowTable->CreateModalDialogWindow(layout, 0, 0, 0, 0, style, KSA_GRADEBOOK_DIALOG_PLACEMENT, &window) ||
        window == nullptr) {
        window = nullptr;
        return 2;
    }
    if (listener != nullptr) window->AddListener(listener);
    uint32_t result = window->DoModal(owner);
    if (listener != nullptr) window->RemoveListener(listener);
    window->Release();
    window = nullptr;
    if (result == 0xFFFFFFFF) result = 2;
    return result;
}

uint16_t KSAButtonCommand(const char16_t* name)
{
    return KDKWindowTable.IsValid() ? KDKWindowTable->GetCommandID(name) : 0;
}

KDKString KSAText(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return KDKString(text != nullptr ? text : u"");
}

uint32_t KSAGradebookMessage(KWSWindow* parent, const char16_t* textName, uint32_t style)
{
    return KDKMessageBox(parent, KSAText(u"STR_GRADEBOOK_NAME").GetBuffer(), KSAText(textName).GetBuffer(), style);
}

KDKString KSAWindowText(KWSWindow* window)
{
    KDKPtr<KWSTextWindow> text;
    if (window == nullptr || !window->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&text)) ||
        !text.IsValid())
        return KDKString(u"");
    KDKPtr<KOSString> shown;
    if (!text->GetWindowText(&shown) || !shown.IsValid()) return KDKString(u"");
    return KDKString(shown->GetBuffer());
}

void KSADialogButtons::Find(KWSWindow* dialog)
{
    okCommand = KSAButtonCommand(u"BUTTON_OK");
    helpCommand = KSAButtonCommand(u"BUTTON_HELP");
    cancelCommand = KSAButtonCommand(u"BUTTON_CANCEL");
    ok = KSADialogElement<KWSWindow>(dialog, u"BUTTON_OK", IID_KWSWindow);
    help = KSADialogElement<KWSWindow>(dialog, u"BUTTON_HELP", IID_KWSWindow);
}

void KSADialogButtons::Release()
{
    ok.Release();
    help.Release();
}

void KSADialogButtons::ShowOkText() const
{
    KDKPtr<KWSTextWindow> face;
    if (ok.IsValid() && ok->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&face)) && face.IsValid())
        face->SetWindowText(KSAText(u"STR_OK").GetBuffer());
}

void KSAShowRecordHelp(bool editing, const KDKString& caption, const char16_t* addCaption, const char16_t* editTopic,
                       const char16_t* addTopic)
{
    if (editing) KDKShowHelp(editTopic);
    else if (caption == KSAText(addCaption).GetBuffer()) KDKShowHelp(addTopic);
}
