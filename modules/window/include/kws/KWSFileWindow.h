// KWSFileWindow: the file open and save dialog. Made by KWSWindowFactory::CreateFileOpenWindow
// (several files may be chosen with KWS_FILE_MULTIPLE) or CreateFileSaveWindow; run with
// KWSModalWindow::DoModal (1 when the user chose a file, else 0 with nothing changed). The caller
// sets the start folder, names and file types; a confirmed run replaces the folder (with a final
// separator), the names and the type index. Indexes must be below the matching count; others are
// ignored (false, -1 or 0).
#pragma once

#include <cstdint>

#include "kos/KOSString.h"
#include "kws/KWSModalWindow.h"

KOS_DEFINE_ID(IID_KWSFileWindow, "{1B856B00-9D3F-4716-A771-87C7083E8FCF}");

// Creation flag (and KWSWindow::GetStyle bit): several files may be chosen.
inline constexpr uint32_t KWS_FILE_MULTIPLE = 0x1000000;

class KWSFileWindow : public KWSModalWindow {
public:
    // Null gives the user's documents folder; a final separator is added when missing.
    virtual void SetFolder(const char16_t* folder) = 0;
    virtual bool GetFolder(KOSString** out) = 0;
    // Empties the name list, then adds the name when it is not null.
    virtual void SetFileName(const char16_t* name) = 0;
    // The first name; false (out untouched) when there is none.
    virtual bool GetFileName(KOSString** out) = 0;
    virtual int32_t AddFileName(const char16_t* name) = 0;
    virtual void RemoveFileName(int32_t index) = 0;
    virtual uint32_t GetFileNameCount() = 0;
    virtual bool GetFileNameAt(int32_t index, KOSString** out) = 0;
    // A new type with a name for the caller (may be null; never shown) and the description the
    // dialog shows; AddFileTypeExtension gives it its extensions.
    virtual int32_t AddFileType(const char16_t* name, const char16_t* description) = 0;
    virtual void RemoveFileType(int32_t index) = 0;
    virtual uint32_t GetFileTypeCount() = 0;
    // False when the type has no name.
    virtual bool GetFileTypeName(int32_t index, KOSString** out) = 0;
    virtual bool GetFileTypeDescription(int32_t index, KOSString** out) = 0;
    // The selected type; -1 for none.
    virtual void SetFileTypeIndex(int32_t index) = 0;
    virtual int32_t GetFileTypeIndex() = 0;
    // An extension without "*." (png); "*" stands for every file.
    virtual int32_t AddFileTypeExtension(int32_t type, const char16_t* extension) = 0;
    virtual void RemoveFileTypeExtension(int32_t type, int32_t extension) = 0;
    virtual uint32_t GetFileTypeExtensionCount(int32_t type) = 0;
    // An empty string for an extension index past the end.
    virtual bool GetFileTypeExtension(int32_t type, int32_t extension, KOSString** out) = 0;
};
