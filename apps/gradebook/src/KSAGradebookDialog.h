// What the gradebook's modal dialogs share: running a layout of the gradebook's window table as
// a modal dialog, finding its controls by name, the button commands, string-table texts and the
// message boxes titled with the program's name.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kos/KOSEvent.h"
#include "kws/KWSModalDialogWindow.h"
#include "kws/KWSWindow.h"

// Dialog window styles: caption and system menu, or (the picture dialog) a plain popup.
inline constexpr uint32_t KSA_GRADEBOOK_DIALOG_STYLE = 160;
inline constexpr uint32_t KSA_GRADEBOOK_IMAGE_DIALOG_STYLE = 16544;
// Placement: centred over the owner.
inline constexpr uint32_t KSA_GRADEBOOK_DIALOG_PLACEMENT = 34;

// Message box styles and answers.
inline constexpr uint32_t KSA_BOX_ERROR_OK = 0x80001;
inline constexpr uint32_t KSA_BOX_WARNING_YES_NO = 0x4000C;
inline constexpr uint32_t KSA_BOX_WARNING_YES_NO_CANCEL = 0x4000E;
inline constexpr uint32_t KSA_ANSWER_CANCEL = 2;
inline constexpr uint32_t KSA_ANSWER_YES = 4;
inline constexpr uint32_t KSA_ANSWER_NO = 8;

// Builds `layout` as a modal dialog into `window`, attaches `listener`, runs it over `owner`,
// detaches the listener and releases the window (`window` is null again). The end code; 2 when
// the layout is missing or the dialog cannot run.
uint32_t KSARunGradebookDialog(const char16_t* layout, uint32_t style, KWSModalDialogWindow*& window,
                               KOSEventListener* listener, KWSWindow* owner);

// The command id the window table gives the button `name` (BUTTON_OK 1, BUTTON_CANCEL 2,
// BUTTON_HELP 4); 0 without a table.
uint16_t KSAButtonCommand(const char16_t* name);

// The string-table text `name`; empty without a table.
KDKString KSAText(const char16_t* name);

// A message box over `parent` titled STR_GRADEBOOK_NAME with the text of `textName`.
uint32_t KSAGradebookMessage(KWSWindow* parent, const char16_t* textName, uint32_t style);

// The element `name` anywhere in `dialog`, as interface I; null when missing.
template <class I>
KDKPtr<I> KSADialogElement(KWSWindow* dialog, const char16_t* name, const GUID& id)
{
    KDKPtr<I> out;
    KDKPtr<KWSWindow> element;
    if (dialog == nullptr || !dialog->GetElement(name, true, &element) || !element.IsValid()) return out;
    element->QueryInterface(&id, reinterpret_cast<void**>(&out));
    return out;
}

// A dialog's OK and Help buttons and the commands the window table gives OK, Help and Cancel.
struct KSADialogButtons {
    KDKPtr<KWSWindow> ok, help;
    uint16_t okCommand = 1, helpCommand = 4, cancelCommand = 2;

    void Find(KWSWindow* dialog);
    void Release();
    // Command 2 always cancels.
    bool IsCancel(uint16_t command) const { return command == 2 || command == cancelCommand; }
    // OK reads the text of STR_OK, as in a dialog that edits an existing record.
    void ShowOkText() const;
};

// The help of a dialog that adds or edits one kind of record: `editTopic` when editing,
// `addTopic` when the caption is the text of `addCaption`, no help for another caption.
void KSAShowRecordHelp(bool editing, const KDKString& caption, const char16_t* addCaption, const char16_t* editTopic,
                       const char16_t* addTopic);

// The shown text of a text window or edit; empty for null.
KDKString KSAWindowText(KWSWindow* window);
