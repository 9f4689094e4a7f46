// KOSFileSystemImpl: a file-system cursor with its own current folder (see KOSFileSystem).
// The process's current folder is never read or changed: it is shared by every thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "KOSListImpl.h"
#include "KOSRefCounted.h"
#include "KOSStringImpl.h"
#include "kos/KOSFileSystem.h"
#include "kpl/files.h"

class KOSFileSystemImpl final : public KOSRefCounted<KOSFileSystem> {
public:
    // A new object whose base (install) folder and current folder are `baseFolder`; one
    // reference to the caller, null when memory runs out. An empty base folder is allowed: such
    // an object enters no standard folder, and a relative name resolves below the root
    // ("/name"), so it is meant for absolute names.
    static KOSFileSystemImpl* Create(const char16_t* baseFolder);
    ~KOSFileSystemImpl() override;

    // KOSInterface
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSFileSystem
    bool ChangeDirectoryPath(const char16_t* path) override;
    bool ChangeDirectory(uint32_t id) override;
    bool ChangeToParent() override;
    bool GetCurrentDirectory(KOSString** out) override;
    bool CreateDirectory(const char16_t* path) override;
    bool RemoveDirectory(const char16_t* path, bool recursive) override;
    bool RenameDirectory(const char16_t* from, const char16_t* to) override;
    bool MoveDirectory(const char16_t* from, const char16_t* to) override;
    bool CopyDirectory(const char16_t* source, const char16_t* destination) override;
    bool GetFullPath(const char16_t* name, KOSString** out) override;
    bool RemoveFile(const char16_t* name) override;
    bool RenameFile(const char16_t* from, const char16_t* to) override;
    bool MoveFile(const char16_t* from, const char16_t* to) override;
    bool CopyFile(const char16_t* from, const char16_t* to) override;
    bool GetFiles(const char16_t* pattern, KOSList** out, uint32_t flag) override;
    bool GetDirectories(const char16_t* pattern, KOSList** out, uint32_t flag) override;
    bool GetAttributes(const char16_t* name, uint32_t* out) override;
    bool SetAttributes(const char16_t* name, uint32_t bits) override;
    bool GetExtension(const char16_t* name, KOSString** out) override;

private:
    KOSFileSystemImpl(KOSStringImpl* base, KOSStringImpl* current) : m_base(base), m_current(current) {}

    const std::u16string& Current() const { return m_current->Text(); }
    // An absolute name as it is; any other appended to the current folder.
    std::u16string Resolve(std::u16string_view name) const;
    // Makes `path` current when it is a folder that can be entered.
    bool Enter(const std::u16string& path);
    // Saves the current folder; Pop restores the last one saved. False when memory runs out.
    bool Push();
    void Pop();
    // Names in the current folder matching "*": files or folders.
    std::vector<std::u16string> ListCurrent(kpl::FindKind kind) const;
    bool MakeList(const char16_t* pattern, kpl::FindKind kind, KOSList** out);
    // The path of a standard folder; false (after logging where the id calls for it) when it
    // has none.
    bool StandardFolder(uint32_t id, std::u16string& path);

    KOSStringImpl* m_base;
    KOSStringImpl* m_current;
    KOSListImpl* m_stack = nullptr; // saved current folders (KOSStrings), made on first use
};
