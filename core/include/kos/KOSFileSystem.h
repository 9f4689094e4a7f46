// KOSFileSystem: the system's view of the disk. Each object is a cursor with its own current
// folder; names are resolved against that folder, never against the process's current folder.
// An object has a plain reference count and belongs to one thread at a time.
//
// Paths use '/' as the separator. A name that starts with '/' is absolute and used as it is;
// any other name is appended to the current folder with one '/' between them. Paths are never
// cut to a length limit.
#pragma once

#include "kos/KOSCollections.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KOSFileSystem, "{D8DE72D3-587C-4906-A0CD-6B952EE2A3D4}");

// Standard folders of KOSFileSystem::ChangeDirectory.
inline constexpr uint32_t KOS_FOLDER_BASE = 1;            // the install folder
inline constexpr uint32_t KOS_FOLDER_USER_DATA = 2;       // the user's application data ($XDG_DATA_HOME)
inline constexpr uint32_t KOS_FOLDER_COMMON_DATA = 3;     // application data of all users (<install>/var)
inline constexpr uint32_t KOS_FOLDER_TEMP = 0x10000;      // the system's temporary folder
inline constexpr uint32_t KOS_FOLDER_PROCESS_TEMP = 0x10001; // this process's private temporary folder
inline constexpr uint32_t KOS_FOLDER_SYSTEM = 0x20000;    // <install>/system (the modules)
inline constexpr uint32_t KOS_FOLDER_RESOURCES = 0x20001; // <install>/resources
inline constexpr uint32_t KOS_FOLDER_HELP = 0x20002;      // <install>/help
inline constexpr uint32_t KOS_FOLDER_SHORTCUTS = 0x20003; // <install>/shortcuts
inline constexpr uint32_t KOS_FOLDER_TOOLS = 0x20004;     // <install>/tools
inline constexpr uint32_t KOS_FOLDER_APPS = 0x20005;      // <install>/apps
inline constexpr uint32_t KOS_FOLDER_DEVICES = 0x20006;   // <install>/devices

// Attribute bits of GetAttributes and SetAttributes.
inline constexpr uint32_t KOS_FILE_HIDDEN = 0x1;
inline constexpr uint32_t KOS_FILE_READONLY = 0x2;
inline constexpr uint32_t KOS_FILE_FOLDER = 0x4;

class KOSFileSystem : public KOSInterface {
public:
    // Makes the resolved path the current folder when it is a folder that can be entered;
    // false (current folder unchanged) otherwise.
    virtual bool ChangeDirectoryPath(const char16_t* path) = 0;
    // Makes a standard folder (KOS_FOLDER_...) current. False, with the current folder unchanged,
    // when the install folder or the standard folder cannot be entered or the id is unknown.
    // The process's private temporary folder is made when missing.
    virtual bool ChangeDirectory(uint32_t id) = 0;
    // Enters the current folder cut at its last '/'.
    virtual bool ChangeToParent() = 0;
    // A copy of the current folder; one reference to the caller.
    virtual bool GetCurrentDirectory(KOSString** out) = 0;
    // Creates every missing level of the path.
    virtual bool CreateDirectory(const char16_t* path) = 0;
    // Removes a folder; with `recursive` first everything in it. Without it a folder that is not
    // empty stays and the result is false. A symbolic link is removed itself, never followed.
    virtual bool RemoveDirectory(const char16_t* path, bool recursive) = 0;
    // As RenameFile.
    virtual bool RenameDirectory(const char16_t* from, const char16_t* to) = 0;
    // RenameFile, tried up to 50 times, 20 ms apart.
    virtual bool MoveDirectory(const char16_t* from, const char16_t* to) = 0;
    // Copies the tree of `source` into `destination` (made when missing). The current folder is
    // the same afterwards.
    virtual bool CopyDirectory(const char16_t* source, const char16_t* destination) = 0;
    // The current folder, '/' and the name, joined as they are; one reference to the caller.
    virtual bool GetFullPath(const char16_t* name, KOSString** out) = 0;
    // Deletes a file, read-only or not; true when there is no such file.
    virtual bool RemoveFile(const char16_t* name) = 0;
    // As MoveFile.
    virtual bool RenameFile(const char16_t* from, const char16_t* to) = 0;
    // Moves or renames a file or folder; never replaces an existing `to`.
    virtual bool MoveFile(const char16_t* from, const char16_t* to) = 0;
    // Copies a file, replacing an existing `to`.
    virtual bool CopyFile(const char16_t* from, const char16_t* to) = 0;
    // A new list of KOSStrings: the names of the files (not folders) that match the wildcard
    // pattern ('*', '?', case-insensitive; null means "*"), in the order the folder lists them;
    // one reference to the caller. True whenever the list was made, even when empty. `flag` is
    // not used.
    virtual bool GetFiles(const char16_t* pattern, KOSList** out, uint32_t flag) = 0;
    // The same for folders, without "." and "..".
    virtual bool GetDirectories(const char16_t* pattern, KOSList** out, uint32_t flag) = 0;
    // KOS_FILE_... bits; false when nothing exists there.
    virtual bool GetAttributes(const char16_t* name, uint32_t* out) = 0;
    // Sets read-only from the bits and clears it otherwise. Hidden follows the name on Linux (a
    // leading '.'), so KOS_FILE_HIDDEN is ignored; so is KOS_FILE_FOLDER.
    virtual bool SetAttributes(const char16_t* name, uint32_t bits) = 0;
    // The text after the last '.' of the name, lower-cased; false (out null) without a '.'.
    virtual bool GetExtension(const char16_t* name, KOSString** out) = 0;
};
