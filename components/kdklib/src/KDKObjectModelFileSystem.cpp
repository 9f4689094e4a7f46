#include "kdk/KDKObjectModelFileSystem.h"

#include <new>
#include <vector>

#include "kdk/KDKCore.h"
#include "kos/KOSString.h"
#include "kos/KOSSystem.h"

void KDKSplitLocaleTag(const std::u16string& name, std::u16string* tag, std::u16string* base)
{
    const size_t open = name.find(u'['), close = name.find(u']', open == std::u16string::npos ? 0 : open);
    if (open == std::u16string::npos || close == std::u16string::npos) {
        tag->clear();
        *base = name;
        return;
    }
    *tag = name.substr(open + 1, close - open - 1);
    *base = name.substr(0, open) + name.substr(close + 1);
}

KDKLocaleFileSystem::KDKLocaleFileSystem(KOSFileSystem* wrapped, const char16_t* locale) : m_fs(wrapped)
{
    if (locale != nullptr) {
        m_locale = locale;
    } else if (KDKSystem.IsValid()) {
        KDKPtr<KOSString> system;
        if (KDKSystem->GetLocale(&system) && system.IsValid()) m_locale = system->GetBuffer();
    }
    const size_t bar = m_locale.find(u'_');
    m_language = bar == std::u16string::npos ? m_locale : m_locale.substr(0, bar);
}

uint32_t KDKLocaleFileSystem::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KDKLocaleFileSystem::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || !(*id == IID_KOSInterface || *id == IID_KOSFileSystem || *id == IID_KDKLocaleFileSystem))
        return false;
    AddRef();
    *out = static_cast<KOSFileSystem*>(this);
    return true;
}

int KDKLocaleFileSystem::Score(const std::u16string& tag) const
{
    if (tag.empty()) return 0;
    if (tag == m_locale) return 4;
    if (tag == m_language) return 3;
    if (!m_language.empty() && tag.find(m_language + u"_") != std::u16string::npos) return 2;
    if (tag == u"en_us") return 1;
    return 0;
}

bool KDKLocaleFileSystem::Filtered(bool folders, const char16_t* pattern, KOSList** out)
{
    *out = nullptr;
    KDKPtr<KOSList> listed;
    if (!(folders ? m_fs->GetDirectories(pattern, &listed, 0) : m_fs->GetFiles(pattern, &listed, 0)) ||
        !listed.IsValid() || !KDKObjectFactory.IsValid())
        return false;
    struct Entry {
        KOSString* name;
        std::u16string base;
        int score;
        bool kept;
    };
    std::vector<Entry> entries;
    KDKPtr<KOSEnumeration> items;
    if (!listed->GetEnumeration(&items)) return false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) continue;
        auto* name = static_cast<KOSString*>(static_cast<KOSObject*>(item));
        std::u16string tag, base;
        KDKSplitLocaleTag(name->GetBuffer(), &tag, &base);
        entries.push_back({name, base, Score(tag), true});
    }
    for (size_t i = 0; i < entries.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            if (entries[j].kept && entries[j].base == entries[i].base) {
                if (entries[i].score > entries[j].score)
                    entries[j].kept = false;
                else
                    entries[i].kept = false;
                break;
            }
    if (!KDKObjectFactory->CreateList(out)) return false;
    for (auto& e : entries)
        if (e.kept) (*out)->AddTail(e.name);
    return true;
}

bool KDKLocaleFileSystem::GetFiles(const char16_t* pattern, KOSList** out, uint32_t)
{
    return Filtered(false, pattern, out);
}

bool KDKLocaleFileSystem::GetDirectories(const char16_t* pattern, KOSList** out, uint32_t)
{
    return Filtered(true, pattern, out);
}

std::u16string KDKLocaleFileSystem::TranslatePath(const char16_t* name, bool folder, bool noSearch)
{
    bool found = false;
    return Find(name, folder, noSearch, &found);
}

std::u16string KDKLocaleFileSystem::Find(const char16_t* name, bool folder, bool noSearch, bool* found)
{
    *found = false;
    const std::u16string given = name != nullptr ? name : u"";
    if (given.find(u'[') != std::u16string::npos && given.find(u']') != std::u16string::npos) return given;
    if (noSearch) return given;
    KDKPtr<KOSList> entries;
    if (!Filtered(folder, nullptr, &entries)) return given;
    KDKPtr<KOSEnumeration> items;
    if (!entries->GetEnumeration(&items)) return given;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr;
        if (!items->GetNextElement(&item) || item == nullptr) continue;
        const std::u16string entry = static_cast<KOSString*>(static_cast<KOSObject*>(item))->GetBuffer();
        std::u16string tag, base;
        KDKSplitLocaleTag(entry, &tag, &base);
        if (base == given) {
            *found = true;
            return entry;
        }
    }
    return given;
}

std::u16string KDKLocaleFileSystem::FileOrFolder(const char16_t* name)
{
    // A file of that base name wins, even when it is the untagged name itself; folders are
    // looked at only when no file variant exists.
    bool found = false;
    const std::u16string file = Find(name, false, false, &found);
    if (found) return file;
    return Find(name, true, false, &found);
}

bool KDKLocaleFileSystem::ChangeDirectoryPath(const char16_t* path)
{
    return m_fs->ChangeDirectoryPath(TranslatePath(path, true, false).c_str());
}
bool KDKLocaleFileSystem::CreateDirectory(const char16_t* path)
{
    return m_fs->CreateDirectory(TranslatePath(path, true, true).c_str());
}
bool KDKLocaleFileSystem::RemoveDirectory(const char16_t* path, bool recursive)
{
    return m_fs->RemoveDirectory(TranslatePath(path, true, false).c_str(), recursive);
}
bool KDKLocaleFileSystem::RenameDirectory(const char16_t* from, const char16_t* to)
{
    return m_fs->RenameDirectory(TranslatePath(from, true, false).c_str(), TranslatePath(to, true, true).c_str());
}
bool KDKLocaleFileSystem::MoveDirectory(const char16_t* from, const char16_t* to)
{
    return m_fs->MoveDirectory(TranslatePath(from, true, false).c_str(), TranslatePath(to, true, true).c_str());
}
bool KDKLocaleFileSystem::CopyDirectory(const char16_t* source, const char16_t* destination)
{
    return m_fs->CopyDirectory(TranslatePath(source, true, false).c_str(),
                               TranslatePath(destination, true, true).c_str());
}
bool KDKLocaleFileSystem::GetFullPath(const char16_t* name, KOSString** out)
{
    return m_fs->GetFullPath(TranslatePath(name, false, false).c_str(), out);
}
bool KDKLocaleFileSystem::RemoveFile(const char16_t* name)
{
    return m_fs->RemoveFile(TranslatePath(name, false, false).c_str());
}
bool KDKLocaleFileSystem::RenameFile(const char16_t* from, const char16_t* to)
{
    return m_fs->RenameFile(TranslatePath(from, false, false).c_str(), TranslatePath(to, false, true).c_str());
}
bool KDKLocaleFileSystem::MoveFile(const char16_t* from, const char16_t* to)
{
    return m_fs->MoveFile(TranslatePath(from, false, false).c_str(), TranslatePath(to, false, true).c_str());
}
bool KDKLocaleFileSystem::CopyFile(const char16_t* from, const char16_t* to)
{
    return m_fs->CopyFile(TranslatePath(from, false, false).c_str(), TranslatePath(to, false, true).c_str());
}
bool KDKLocaleFileSystem::GetAttributes(const char16_t* name, uint32_t* out)
{
    return m_fs->GetAttributes(FileOrFolder(name).c_str(), out);
}
bool KDKLocaleFileSystem::SetAttributes(const char16_t* name, uint32_t bits)
{
    return m_fs->SetAttributes(FileOrFolder(name).c_str(), bits);
}
bool KDKLocaleFileSystem::GetExtension(const char16_t* name, KOSString** out)
{
    return m_fs->GetExtension(FileOrFolder(name).c_str(), out);
}

bool KDKCreateLocaleFileSystem(KOSRoot* root, KOSFileSystem** out)
{
    *out = nullptr;
    if (root == nullptr) return false;
    KDKPtr<KOSInterface> service;
    KDKPtr<KOSSystem> system;
    if (!root->GetService(&IID_KOSSystem, &service) || !service.IsValid() ||
        !service->QueryInterface(&IID_KOSSystem, reinterpret_cast<void**>(&system)))
        return false;
    KDKPtr<KOSFileSystem> fs;
    KDKPtr<KOSString> locale;
    if (!system->GetFileSystem(&fs) || !fs.IsValid()) return false;
    system->GetLocale(&locale);
    *out = new (std::nothrow) KDKLocaleFileSystem(fs.Get(), locale.IsValid() ? locale->GetBuffer() : u"");
    return *out != nullptr;
}
