#include "KOMAttachmentObjectImpl.h"

#include <filesystem>
#include <new>
#include <system_error>

#include "KOMPageLinks.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKObject.h"
#include "kdk/KDKPtr.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSObjectFactory.h"
#include "kos/KOSSystem.h"
#include "kpl/text.h"

namespace {

constexpr const char16_t* kAttachmentsFolder = u"attachments";

std::filesystem::path NativePath(const std::u16string& path)
{
    std::string narrow;
    kpl::Utf16ToUtf8(path, narrow);
    return std::filesystem::path(narrow);
}

std::u16string Utf16(const std::filesystem::path& path) { return kpl::Utf8ToUtf16Lossy(path.native()); }

// A plain file (not a link) at `path`: only such files are made read-only, so that a link that
// came with a moved source never reaches the file it points to.
bool IsPlainFile(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::regular;
}

// Adds the read-only bit to the file's attributes.
bool MakeReadOnly(KOSFileSystem* files, const std::u16string& path)
{
    if (!IsPlainFile(NativePath(path))) return true;
    uint32_t attributes = 0;
    if (!files->GetAttributes(path.c_str(), &attributes)) return false;
    return files->SetAttributes(path.c_str(), attributes | KOS_FILE_READONLY);
}

// Every plain file below `folder`; links are neither followed nor changed.
bool MakeTreeReadOnly(KOSFileSystem* files, const std::u16string& folder)
{
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(NativePath(folder), error), end;
    if (error) return false;
    for (; it != end; it.increment(error)) {
        if (error) return false;
        if (IsPlainFile(it->path()) && !MakeReadOnly(files, Utf16(it->path()))) return false;
    }
    return !error;
}

} // namespace

KOMAttachmentObjectImpl* KOMAttachmentObjectImpl::Create(const char16_t* source, bool directory, uint32_t options)
{
    if (source == nullptr || *source == 0 || !KDKSystem.IsValid()) return nullptr;
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem->GetFileSystem(&files) || !files.IsValid()) return nullptr;
    KDKPtr<KOSString> folder;
    if (!CreateAttachmentFolder(kAttachmentsFolder, &folder) || !folder.IsValid()) return nullptr;

    auto* attachment = new (std::nothrow) KOMAttachmentObjectImpl(folder->GetBuffer(), directory);
    if (attachment == nullptr) {
        files->RemoveDirectory(folder->GetBuffer(), true);
        return nullptr;
    }
    // From here on a failure removes the new folder with the object.
    const bool move = (options & KOM_ATTACHMENT_MOVE) != 0;
    bool done = false;
    if (directory) {
        // A moved tree takes the place of the new, still empty folder (a move does not merge).
        if (move) done = files->RemoveDirectory(attachment->m_folder.c_str(), false) &&
                         files->MoveDirectory(source, attachment->m_folder.c_str());
        else done = files->CopyDirectory(source, attachment->m_folder.c_str());
        done = done && MakeTreeReadOnly(files.Get(), attachment->m_folder);
    } else {
        KDKPtr<KOSString> sourcePath, name;
        if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(source, &sourcePath))
            name.Attach(GetFileNamePart(sourcePath.Get()));
        if (name.IsValid() && !name->IsEmpty()) {
            std::u16string target = attachment->m_folder;
            target += KDKSystem->GetPathSeparator();
            target += name->GetBuffer();
            done = move ? files->MoveFile(source, target.c_str()) : files->CopyFile(source, target.c_str());
            done = done && MakeReadOnly(files.Get(), target);
            if (done) attachment->m_filePath = target;
        }
    }
    if (!done) {
        attachment->Release();
        return nullptr;
    }
    return attachment;
}

KOMAttachmentObjectImpl::~KOMAttachmentObjectImpl()
{
    if (m_folder.empty() || !KDKSystem.IsValid()) return;
    KDKPtr<KOSFileSystem> files;
    if (KDKSystem->GetFileSystem(&files) && files.IsValid()) files->RemoveDirectory(m_folder.c_str(), true);
}

uint32_t KOMAttachmentObjectImpl::AddRef() { return ++m_refCount; }

uint32_t KOMAttachmentObjectImpl::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KOMAttachmentObjectImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KOMAttachmentObject || *id == IID_KOSObject || *id == IID_KOSInterface) {
        *out = static_cast<KOMAttachmentObject*>(this);
        AddRef();
        return true;
    }
    return false;
}

bool KOMAttachmentObjectImpl::Clone(KOSObject** out)
{
    if (out == nullptr) return false;
    AddRef();
    *out = this;
    return true;
}

int32_t KOMAttachmentObjectImpl::Compare(KOSObject* other)
{
    if (other == static_cast<KOSObject*>(this)) return 0;
    return KDKAddressOrder(static_cast<KOSObject*>(this), other) > 0 ? 1 : -1;
}

bool KOMAttachmentObjectImpl::GetFilePath(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (m_filePath.empty() || !KDKObjectFactory.IsValid()) return false;
    return KDKObjectFactory->CreateString(m_filePath.c_str(), out);
}

bool KOMAttachmentObjectImpl::GetPath(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    const std::u16string& path = m_directory ? m_folder : m_filePath;
    if (path.empty() || !KDKObjectFactory.IsValid()) return false;
    return KDKObjectFactory->CreateString(path.c_str(), out);
}
