// KDKLocaleFileSystem: a view of a file system that, among files and folders named with a
// bracketed locale tag (help[fr_fr].htm, base name help.htm), picks the one that suits a locale.
//
// A tag scores against the locale 4 when it is the locale, 3 when it is the locale's language
// (the text before its first '_'), 2 when it holds the language followed by '_', 1 when it is
// "en_us", else 0; an untagged name scores 0. Listings keep, for every base name, the entry that
// scores highest (the first listed on a tie), in the listing's order. Names without both
// brackets are translated to the best-scoring entry of that base name in the current folder;
// when nothing matches, the name is used as it is.
//
// Plain reference count: one thread at a time.
#pragma once

#include <string>

#include "kdk/KDKPtr.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSRoot.h"

KOS_DEFINE_ID(IID_KDKLocaleFileSystem, "{E8382426-38DB-4955-BA5F-3EB79C744643}");

class KDKLocaleFileSystem final : public KOSFileSystem {
public:
    // Over `wrapped` (a reference is kept) for `locale` ("de_at"), the system's locale when null.
    KDKLocaleFileSystem(KOSFileSystem* wrapped, const char16_t* locale);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    bool ChangeDirectoryPath(const char16_t* path) override;
    bool ChangeDirectory(uint32_t id) override { return m_fs->ChangeDirectory(id); }
    bool ChangeToParent() override { return m_fs->ChangeToParent(); }
    bool GetCurrentDirectory(KOSString** out) override { return m_fs->GetCurrentDirectory(out); }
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

    // The name an operation uses for `name`: itself when it holds both brackets; else, unless
    // `noSearch`, the best entry of that base name among the current folder's files (or folders).
    std::u16string TranslatePath(const char16_t* name, bool folder, bool noSearch);
    int Score(const std::u16string& tag) const;
    const std::u16string& GetLocale() const { return m_locale; }

private:
    ~KDKLocaleFileSystem() = default;
    bool Filtered(bool folders, const char16_t* pattern, KOSList** out);
    // TranslatePath, telling in `found` whether a listed entry matched.
    std::u16string Find(const char16_t* name, bool folder, bool noSearch, bool* found);
    // File first, then folder, as GetAttributes, SetAttributes and GetExtension translate.
    std::u16string FileOrFolder(const char16_t* name);

    uint32_t m_refCount = 1;
    KDKPtr<KOSFileSystem> m_fs;
    std::u16string m_locale;
    std::u16string m_language;
};

// A new view over the system object's file system (its own, whose current folder the view
// changes freely) for the system's locale; one reference to the caller. False (out null)
// without the system object.
bool KDKCreateLocaleFileSystem(KOSRoot* root, KOSFileSystem** out);

// The locale tag of a name (the text between '[' and ']') and its base name (the name without
// the tag and both brackets). A name without both brackets has an empty tag and is its own base.
void KDKSplitLocaleTag(const std::u16string& name, std::u16string* tag, std::u16string* base);
