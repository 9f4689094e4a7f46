#include "KMSMultimediaClipImpl.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "KMSControlImages.h"
#include "KMSModuleGlobals.h"
#include "KMSMultimediaFactoryImpl.h"
#include "kdk/MD5.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSFileSystem.h"
#include "kpl/format.h"
#include "kpl/text.h"

namespace {

constexpr uint32_t kNameBlock = 4096;
constexpr uint32_t kNamedBytes = 4194304; // 4 MiB

std::u16string TextOf(KOSString* string) { return string != nullptr ? std::u16string(string->GetBuffer()) : u""; }

void AddPath(MD5Context* md5, const std::u16string& path)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(path.size() * 2);
    for (char16_t c : path) {
        bytes.push_back(static_cast<uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    MD5Update(md5, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void AddU32(MD5Context* md5, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    MD5Update(md5, bytes, 4);
}

KDKPtr<KOSFileSystem> FileSystem()
{
    KDKPtr<KOSFileSystem> files;
    if (KDKSystem.IsValid()) KDKSystem->GetFileSystem(&files);
    return files;
}

// The extension of a clip's cache file: only a supported type's; the clip keeps its own extension
// for what it reports, but names from documents never shape a file name.
std::u16string CacheExtension(const std::u16string& extension)
{
    uint32_t kind = 0;
    return KMSGetSupportedType(extension, &kind) ? extension : u"dat";
}

std::u16string VersionText(const KMS_CLIP_VERSION& version)
{
    return kpl::Format(u"{%02X-%02X-%04X}", version.major, version.minor, version.build);
}

// The version of a stored file's name: the 12 characters before the extension's full stop.
bool ReadVersion(const std::u16string& name, uint32_t parts[3])
{
    const size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot < 12) return false;
    const std::string text = kpl::ToUtf8(name.substr(dot - 12, 12).c_str());
    unsigned major = 0, minor = 0, build = 0;
    if (std::sscanf(text.c_str(), "{%02X-%02X-%04X}", &major, &minor, &build) != 3) return false;
    parts[0] = major;
    parts[1] = minor;
    parts[2] = build;
    return true;
}

} // namespace

KMSMultimediaClipImpl::KMSMultimediaClipImpl(const char16_t* path, const char16_t* entry, const char16_t* extension,
                                             bool prepareNow)
    : m_sourceExtension(extension != nullptr ? extension : u""), m_targetExtension(m_sourceExtension)
{
    const bool fromPackage = path != nullptr && *path != 0 && entry != nullptr && *entry != 0;
    if (fromPackage) {
        KDKPtr<KOSIO> cache;
        m_source = KMSMakeCacheFileName(CacheExtension(m_sourceExtension), &cache);
        m_sourceTemporary = !m_source.empty();
        KDKPtr<KOSZipFileIO> zip;
        // A member that cannot be extracted gives no clip.
        const bool extracted = cache.IsValid() && KDKIOFactory.IsValid() && KDKIOFactory->CreateZipFileIO(&zip) &&
                               zip.IsValid() && zip->Open(path, KOS_IO_READ) && zip->OpenEntry(entry) &&
                               KDKCopyIO(zip.Get(), cache.Get());
        if (cache.IsValid()) cache->Close();
        if (!extracted) return;
    } else {
        m_source = path != nullptr ? path : u"";
    }
    m_contentName = MakeContentName(m_source);
    uint32_t kind = 0;
    m_kind = KMSGetSupportedType(m_sourceExtension, &kind) ? static_cast<int32_t>(kind) : -1;

    if (m_kind == static_cast<int32_t>(KMS_MEDIA_ANIMATION)) {
        m_valid = true;
    } else if (fromPackage) {
        m_valid = true;
    } else {
        // A plain file is usable when a player can open it (its preview can be made).
        GetPreviewImage(nullptr, nullptr);
        m_valid = m_preview.IsValid();
    }
    if (!m_valid) return;
    if (fromPackage && m_kind != static_cast<int32_t>(KMS_MEDIA_ANIMATION)) {
        m_target = m_source;
        m_ready = true;
    } else {
        m_needsCopy = true;
        m_target = KMSMakeCacheFileName(CacheExtension(m_targetExtension));
        m_targetTemporary = !m_target.empty();
        if (m_target.empty()) m_valid = false;
    }
    if (m_valid && prepareNow) m_valid = Prepare(nullptr);
}

KMSMultimediaClipImpl::KMSMultimediaClipImpl(const GUID& id) : m_valid(true), m_ready(true), m_id(id)
{
    KDKPtr<KOSFileSystem> files = FileSystem();
    KDKPtr<KOSList> names;
    if (!files.IsValid() || !KMSEnterClipStore(files.Get(), false) || !files->GetFiles(nullptr, &names, 0) ||
        !names.IsValid())
        return;
    const std::u16string idText = IdText(id);
    std::u16string first;
    KOSInterface* item = nullptr;
    while (names->TakeHead(&item)) {
        KDKPtr<KOSString> name;
        name.Attach(static_cast<KOSString*>(item));
        const std::u16string text = TextOf(name.Get());
        if (text.find(idText) == std::u16string::npos) continue;
        KDKPtr<KOSString> full, extension;
        if (first.empty()) {
            if (!files->GetExtension(text.c_str(), &extension) || !extension.IsValid() ||
                !files->GetFullPath(text.c_str(), &full) || !full.IsValid())
                continue;
            first = text;
            m_source = m_target = m_contentName = TextOf(full.Get());
            m_sourceExtension = m_targetExtension = TextOf(extension.Get());
            uint32_t kind = 0;
            m_kind = KMSGetSupportedType(m_sourceExtension, &kind) ? static_cast<int32_t>(kind) : -1;
            continue;
        }
        uint32_t current[3], later[3];
        const std::u16string currentName = m_target.substr(m_target.rfind(u'/') + 1);
        if (!ReadVersion(currentName, current) || !ReadVersion(text, later)) continue;
        const bool greater = later[0] != current[0]   ? later[0] > current[0]
                             : later[1] != current[1] ? later[1] > current[1]
                                                      : later[2] > current[2];
        if (greater && files->GetFullPath(text.c_str(), &full) && full.IsValid()) m_target = TextOf(full.Get());
    }
}

KMSMultimediaClipImpl::~KMSMultimediaClipImpl()
{
    if (m_sourceTemporary) KMSRemoveFile(m_source);
    if (m_targetTemporary) KMSRemoveFile(m_target);
}

uint32_t KMSMultimediaClipImpl::Release()
{
    const uint32_t left = --m_refCount;
    if (left == 0) delete this;
    return left;
}

bool KMSMultimediaClipImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KMSMultimediaClip && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KMSMultimediaClip*>(this);
    return true;
}

bool KMSMultimediaClipImpl::Clone(KOSObject** out)
{
    if (out == nullptr) return false;
    AddRef();
    *out = this;
    return true;
}

int32_t KMSMultimediaClipImpl::Compare(KOSObject* other)
{
    if (other == this) return 0;
    if (other == nullptr) return 1;
    const GUID* type = other->GetTypeId();
    if (type == nullptr || *type != IID_KMSMultimediaClip) {
        if (type == nullptr) return 1;
        const auto* mine = reinterpret_cast<const uint8_t*>(&IID_KMSMultimediaClip);
        const auto* theirs = reinterpret_cast<const uint8_t*>(type);
        for (size_t i = 0; i < sizeof(GUID); ++i)
            if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
        return 1;
    }
    auto* clip = dynamic_cast<KMSMultimediaClipImpl*>(static_cast<KMSMultimediaClip*>(other));
    if (clip == nullptr) return 1;
    const int order = m_contentName.compare(clip->m_contentName);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool KMSMultimediaClipImpl::WriteTo(KOSIO* destination, const char16_t* what)
{
    if (destination == nullptr) return false;
    const std::u16string path = GetContentPath();
    if (what != nullptr && std::u16string(what) == u"FILENAME") {
        uint32_t done = 0;
        const auto count = static_cast<uint32_t>(path.size() + 1);
        return destination->Write(path.c_str(), 2, count, &done) && done == count;
    }
    KDKPtr<KOSIO> file;
    if (path.empty() || !KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&file) || !file.IsValid() ||
        !file->Open(path.c_str(), KOS_IO_READ))
        return false;
    const bool copied = KDKCopyIO(file.Get(), destination);
    file->Close();
    return copied;
}

bool KMSMultimediaClipImpl::GetExtension(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(m_targetExtension.c_str(), out);
}

bool KMSMultimediaClipImpl::Prepare(KOSEventListener* listener)
{
    if (m_ready) return true;
    if (!m_needsCopy) return m_ready;
    m_copyListener = listener;
    KDKPtr<KOSIO> source, target;
    bool copied = false;
    if (KDKIOFactory.IsValid() && KDKIOFactory->CreateFileIO(&source) && KDKIOFactory->CreateFileIO(&target) &&
        source->Open(m_source.c_str(), KOS_IO_READ) &&
        target->Open(m_target.c_str(), KOS_IO_READ | KOS_IO_WRITE | KOS_IO_CREATE)) {
        m_copyTotal = 0;
        source->GetSize(&m_copyTotal);
        m_lastPercent = -1;
        copied = CopyWithProgress(source.Get(), target.Get());
    }
    if (source.IsValid() && source->IsOpen()) source->Close();
    if (target.IsValid() && target->IsOpen()) target->Close();
    m_ready = copied;
    m_copyListener = nullptr;
    m_copyTotal = 0;
    m_needsCopy = false;
    return m_ready;
}

bool KMSMultimediaClipImpl::CopyWithProgress(KOSIO* source, KOSIO* target)
{
    std::vector<uint8_t> block(8192);
    uint32_t copied = 0;
    for (;;) {
        uint32_t got = 0;
        // Only the end of the source ends the copy; a failed read fails it.
        if (!source->Read(block.data(), 1, static_cast<uint32_t>(block.size()), &got))
            return source->GetLastError() == KOS_IO_ERROR_END;
        if (got == 0) return true;
        uint32_t written = 0;
        if (!target->Write(block.data(), 1, got, &written) || written != got) return false;
        copied += got;
        OnProgress(copied);
    }
}

void KMSMultimediaClipImpl::OnProgress(uint32_t bytes)
{
    if (m_copyListener == nullptr || m_copyTotal == 0 || !KDKEventFactory.IsValid()) return;
    const auto percent = static_cast<int32_t>(static_cast<uint64_t>(bytes) * 100 / m_copyTotal);
    if (percent == m_lastPercent) return;
    m_lastPercent = percent;
    KMSSendProgress(m_copyListener, static_cast<uint32_t>(percent));
}

uint32_t KMSMultimediaClipImpl::GetPreviewImage(KGSImage** out, const char16_t* parameters)
{
    if (!m_preview.IsValid()) {
        if (KMSModule().clipConversion && m_kind != static_cast<int32_t>(KMS_MEDIA_ANIMATION)) return 2;
        if (KMSModule().factory == nullptr || !KDKGraphicsFactory.IsValid()) return 2;
        KDKPtr<KMSMultimediaPlayer> player;
        if (!static_cast<KMSMultimediaFactory*>(KMSModule().factory)->CreatePlayer(&player) || !player.IsValid())
            return 2;
        const uint32_t opened = player->Open(this, parameters);
        if (opened != KMS_OPEN_OK) return opened;
        if (m_kind == static_cast<int32_t>(KMS_MEDIA_SOUND)) {
            const std::vector<uint32_t> pixels = KMSSoundPicture();
            KGSBitmapImage* picture = nullptr;
            if (KDKGraphicsFactory->CreateBitmapImage(100, 100, pixels.data(), &picture) && picture != nullptr)
                m_preview.Attach(picture);
        } else {
            const KMS_SIZE size = player->GetSize();
            const auto width = static_cast<uint32_t>(size.width), height = static_cast<uint32_t>(size.height);
            KDKPtr<KGSGraphics> graphics;
            KGSImage* image = nullptr;
            if (width == 0 || height == 0) {
                player->Close();
                return 2;
            }
            if (KDKGraphicsFactory->CreateBitmapGraphics(width, height, &graphics) && graphics.IsValid()) {
                player->SetProperty(u"KMS_PREVIEW_IMAGE", u"TRUE");
                player->Draw(graphics.Get());
                player->SetProperty(u"KMS_PREVIEW_IMAGE", u"FALSE");
                if (graphics->GetImage(&image) && image != nullptr) m_preview = image;
            }
        }
        player->Close();
    }
    if (!m_preview.IsValid()) return 2;
    if (out != nullptr) *out = m_preview.Get();
    return 0;
}

KOSIO* KMSMultimediaClipImpl::OpenStream()
{
    const std::u16string path = GetContentPath();
    KDKPtr<KOSIO> file;
    if (path.empty() || !KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&file) || !file.IsValid() ||
        !file->Open(path.c_str(), KOS_IO_READ))
        return nullptr;
    return KMSHandOut(file);
}

bool KMSMultimediaClipImpl::Store(const GUID* id, KMS_CLIP_VERSION version)
{
    std::lock_guard lock(m_idLock);
    if (id == nullptr || m_id != GUID{}) return false;
    KDKPtr<KOSFileSystem> files = FileSystem();
    KDKPtr<KOSString> extension;
    if (!files.IsValid() || !files->GetExtension(m_target.c_str(), &extension) || !extension.IsValid()) return false;
    const std::u16string name = IdText(*id) + u"-" + VersionText(version) + u"." + TextOf(extension.Get());
    if (!KMSEnterClipStore(files.Get(), true)) return false;
    uint32_t attributes = 0;
    if (files->GetAttributes(name.c_str(), &attributes)) return false;
    // A clip whose content could not be made or copied whole is not stored: the store keeps
    // what it had.
    if (!Prepare(nullptr)) return false;
    KDKPtr<KOSString> full;
    if (!files->GetFullPath(name.c_str(), &full) || !full.IsValid() || !files->CopyFile(m_target.c_str(), full->GetBuffer()))
        return false;
    m_id = *id;
    return true;
}

bool KMSMultimediaClipImpl::GetId(GUID* out)
{
    std::lock_guard lock(m_idLock);
    if (m_id == GUID{}) return false;
    *out = m_id;
    return true;
}

std::u16string KMSMultimediaClipImpl::IdText(const GUID& id)
{
    return kpl::Format(u"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2, id.Data3, id.Data4[0],
                       id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]);
}

std::u16string KMSMultimediaClipImpl::MakeContentName(const std::u16string& path)
{
    MD5Context md5;
    MD5Init(&md5);
    KDKPtr<KOSIO> file;
    if (path.empty() || !KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&file) || !file.IsValid() ||
        !file->Open(path.c_str(), KOS_IO_READ)) {
        AddPath(&md5, path);
        AddU32(&md5, 0);
    } else {
        std::vector<uint8_t> block(kNameBlock);
        uint64_t total = 0;
        while (total <= kNamedBytes) {
            uint32_t got = 0;
            if (!file->Read(block.data(), 1, kNameBlock, &got)) break;
            MD5Update(&md5, block.data(), static_cast<int32_t>(got));
            total += got;
            if (got < kNameBlock) break;
        }
        if (total > kNamedBytes) {
            uint32_t size = 0;
            file->GetSize(&size);
            AddPath(&md5, path);
            AddU32(&md5, size);
        }
        file->Close();
    }
    uint8_t digest[16];
    MD5Final(&md5, digest);
    std::u16string name;
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    for (uint8_t byte : digest) {
        name += kHex[byte >> 4];
        name += kHex[byte & 0xF];
    }
    return name;
}
