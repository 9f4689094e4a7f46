// What the editor's modal dialogs share: building a dialog from a layout of the module's window
// table and running it over an owner, looking up its controls by name, and overwriting secrets
// before their memory goes back.
#pragma once

#include <cstdint>
#include <string>

#include "kdk/KDKPtr.h"
#include "kos/KOSEvent.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindow.h"

class KOSString;

// Dialog styles: caption and system menu (close box), or the caption alone.
inline constexpr uint32_t KSA_DIALOG_STYLE = KWS_STYLE_CAPTION | KWS_STYLE_SYSTEM_MENU;
inline constexpr uint32_t KSA_DIALOG_STYLE_CAPTION_ONLY = KWS_STYLE_CAPTION;

// Builds the LAYOUT entry `layout` of the module's window table as a modal dialog into `window`,
// attaches `listener`, runs it over `owner` (may be null), detaches the listener and releases the
// window (`window` is null again). The dialog's end code; 2 when the layout is missing, the window
// cannot be made or its loop cannot run.
uint32_t KSARunModalLayout(const char16_t* layout, uint32_t style, KWSModalDialogWindow*& window,
                           KOSEventListener* listener, KWSWindow* owner);

// The element `name` anywhere in `dialog`, as interface I (asked for `id`); null when missing.
template <class I>
KDKPtr<I> KSAFindElement(KWSWindow* dialog, const char16_t* name, const GUID& id)
{
    KDKPtr<I> out;
    KDKPtr<KWSWindow> element;
    if (dialog == nullptr || !dialog->GetElement(name, true, &element) || !element.IsValid()) return out;
    element->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

// True when `window` is `dialog` itself (by window number).
inline bool KSAIsWindow(KWSWindow* window, KWSWindow* dialog)
{
    return window != nullptr && dialog != nullptr && window->GetID() == dialog->GetID();
}

// True for a command of the running dialog: the dialog's own (a command sent to it) or one of
// its controls' (a button pressed, the default button by Return), which reach only the dialog's
// listener.
inline bool KSAIsDialogCommand(KWSWindow* window, KWSWindow* dialog) { return window != nullptr && dialog != nullptr; }

// Overwrites every character of the string (in place) with 0; nothing for null.
void KSAWipeString(KOSString* string);
void KSAWipeString(std::u16string& text);
// Wipes and releases the string; `string` is null afterwards.
void KSAReleaseSecret(KOSString*& string);
