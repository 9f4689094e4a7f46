// The file open and save dialogs over the platform's GetOpenFileNameW / GetSaveFileNameW, adopted
// into the object's core while they run (through the dialog's hook, a child of the dialog). Paths
// and names are passed whole: the buffers of a run are sized for what they hold.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "KWSWindowBase.h"
#include "kpl/commdlg.h"
#include "kws/KWSFileWindow.h"

// One file type: a name for the caller, the description shown and its extensions in order.
struct KWS_FILE_TYPE {
    std::u16string name;
    std::u16string description;
    std::vector<std::u16string> extensions;
};

// What a run starts from: the filter text (pairs of display text and pattern list, each ended by
// a zero, and a final zero; empty without types), the 1-based filter index (0 for none), the
// default extension and the file name, which gains the default extension when it had none.
struct KWS_FILE_FILTER {
    std::u16string text;
    uint32_t index = 0;
    std::u16string defaultExtension;
    std::u16string fileName;
};

class KWSFileWindowImpl final : public KWSWindowBase<KWSFileWindow> {
public:
    // On the GUI thread. `type` is KWS_TYPE_FILE_OPEN_DIALOG or KWS_TYPE_FILE_SAVE_DIALOG; the
    // folder goes through SetFolder; a first name starts the list; only KWS_FILE_MULTIPLE of the
    // flags is used.
    KWSFileWindowImpl(uint32_t type, const char16_t* folder, const char16_t* firstName, uint32_t flags);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t GetStyle() override;
    uint32_t DoModal(KWSWindow* owner) override;
    void SetFolder(const char16_t* folder) override;
    bool GetFolder(KOSString** out) override;
    void SetFileName(const char16_t* name) override;
    bool GetFileName(KOSString** out) override;
    int32_t AddFileName(const char16_t* name) override;
    void RemoveFileName(int32_t index) override;
    uint32_t GetFileNameCount() override;
    bool GetFileNameAt(int32_t index, KOSString** out) override;
    int32_t AddFileType(const char16_t* name, const char16_t* description) override;
    void RemoveFileType(int32_t index) override;
    uint32_t GetFileTypeCount() override;
    bool GetFileTypeName(int32_t index, KOSString** out) override;
    bool GetFileTypeDescription(int32_t index, KOSString** out) override;
    void SetFileTypeIndex(int32_t index) override;
    int32_t GetFileTypeIndex() override;
    int32_t AddFileTypeExtension(int32_t type, const char16_t* extension) override;
    void RemoveFileTypeExtension(int32_t type, int32_t extension) override;
    uint32_t GetFileTypeExtensionCount(int32_t type) override;
    bool GetFileTypeExtension(int32_t type, int32_t extension, KOSString** out) override;

    uint32_t RunModal(KWSWindow* owner) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;

    static KWS_FILE_FILTER BuildFilter(const std::vector<KWS_FILE_TYPE>& types, int32_t typeIndex,
                                       const std::u16string& fileName);

private:
    ~KWSFileWindowImpl() override = default;
    static kpl::UINT_PTR HookProc(kpl::HWND hook, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam);
    void OnTypeChange(kpl::HWND hook, kpl::OPENFILENAMEW& ofn);
    bool Acceptable(const kpl::OPENFILENAMEW& ofn);
    static kpl::HWND NameField(kpl::HWND hook);

    std::mutex m_lock;
    bool m_multiple;
    std::vector<KWS_FILE_TYPE> m_types;
    int32_t m_typeIndex = -1;
    std::u16string m_folder;
    std::vector<std::u16string> m_names;
    std::u16string m_defaultExtension; // of the running dialog; GUI thread
};

// The text after the last '.' of a name, the first character excepted; empty without one.
std::u16string KWSGetNameExtension(const std::u16string& name);
// The name without its last '.' and what follows (a '.' first in the name is kept).
std::u16string KWSCutNameExtension(const std::u16string& name);
// A pattern list ("*.a01;*.a02...") of at most `limit` characters: longer lists are grouped by
// prefixes of `prefix` characters, then one fewer, and so on ("*.a0*"); "*.*" when even two do
// not bring it under the limit.
std::u16string KWSLimitFilterPattern(const std::u16string& patterns, size_t limit = 255, size_t prefix = 5);

// KWSWindowFactory::CreateFileOpenWindow / CreateFileSaveWindow: a new file window made on the GUI
// thread.
bool KWSCreateFileWindow(uint32_t type, const char16_t* folder, const char16_t* firstName, uint32_t flags,
                         KWSFileWindow** out);
