// Path utilities of the editor, the folder its file dialogs remember ("Last Path") and fresh
// folders with random names. Free functions without state; nothing is shown or logged. Every
// string handed out is a new reference for the caller.
//
// The system separator is KOSSystem::GetPathSeparator ('/' on this system, where the slash
// conversions therefore copy the path unchanged).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "kos/KOSFileSystem.h"
#include "kos/KOSString.h"
#include "kws/KWSFileWindow.h"

// The text after the last separator; empty when there is none (null for no string).
KOSString* GetFileName(const char16_t* path);
// The text before the last separator; empty when there is none.
KOSString* GetFolderPath(const char16_t* path);
// Copies with every system separator replaced by '/', and back. True when the copy was made.
bool ToForwardSlashes(const char16_t* path, KOSString** out);
bool FromForwardSlashes(const char16_t* path, KOSString** out);

// Creates a sub-folder with a random name of 8 digits and capital letters in the current folder
// of `fileSystem`, makes it that object's current folder and hands out its name. Only a folder
// this call created is handed out; a name that exists already is drawn again.
bool MakeRandomName(KOSFileSystem* fileSystem, KOSString** out);

// "Last Path" (current user, "Applications\Notebook"): stores the folder, or removes the value
// for null. A registry failure leaves the stored value as it was.
void SaveLastPath(const char16_t* folder);
// The remembered folder, or null when none is stored or the folder is gone (the value is then
// removed).
KOSString* GetLastPath();

// Runs a file dialog through `run`, which shows it modally and answers its result (0 cancelled)
// and the folder of the chosen file (empty when the dialog has none). A result that is not 0
// stores the folder with SaveLastPath (an empty folder removes the value). Returns the result.
using KOMFileDialogRunner = std::function<uint32_t(std::u16string& folder)>;
uint32_t RunFileDialogWith(const KOMFileDialogRunner& run);

// The window toolkit's file-open and file-save windows, starting in the remembered folder (the
// toolkit's own start folder when none is remembered); null without a window factory. The caller
// owns the one reference, sets the file types and runs the window, normally with RunFileDialog.
KWSFileWindow* CreateOpenFileWindow(uint32_t style);
KWSFileWindow* CreateSaveFileWindow(uint32_t style);
// Runs `dialog` modally over `owner`; a result that is not 0 remembers the chosen folder (a dialog
// without one forgets the remembered folder). Returns the dialog's result.
uint32_t RunFileDialog(KWSFileWindow* dialog, KWSWindow* owner);

// Internal forms on plain texts, shared by the hyperlink code.
std::u16string KOMToForwardSlashes(std::u16string path);
std::u16string KOMFromForwardSlashes(std::u16string path);
std::u16string KOMFolderOf(const std::u16string& path);
std::u16string KOMFileNameOf(const std::u16string& path);
