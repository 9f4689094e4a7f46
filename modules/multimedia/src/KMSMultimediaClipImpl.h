// KMSMultimediaClipImpl: one piece of sound, video or Flash content a document embeds: where its
// content is (a file, or a member of a zip package extracted to a cache file), its kind (from
// the extension), a content name that identifies equal content, an optional stored identity in
// the clip store, and a preview picture. Before it is played or saved the clip prepares a
// playable file, a copy of its content in a cache file.
//
// Clip store: <common data>/mediakit/clips, one file per stored clip and version, named
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}-{MM-mm-BBBB}.<extension>" (id, version major, minor,
// build; upper-case hexadecimal).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "kdk/KDKObjectModel.h"
#include "kdk/KDKPtr.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"

class KMSMultimediaClipImpl final : public KMSMultimediaClip {
public:
    // From a media file (`entry` null or empty) or the member `entry` of the zip package at `path`.
    KMSMultimediaClipImpl(const char16_t* path, const char16_t* entry, const char16_t* extension, bool prepareNow);
    // From the clip store: the file of that id with the highest version.
    explicit KMSMultimediaClipImpl(const GUID& id);

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool Clone(KOSObject** out) override;
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KMSMultimediaClip; }
    bool WriteTo(KOSIO* destination, const char16_t* what) override;
    int32_t GetKind() override { return m_kind; }
    bool GetExtension(KOSString** out) override;
    bool IsReady() override { return m_ready; }
    bool Prepare(KOSEventListener* listener) override;
    uint32_t GetPreviewImage(KGSImage** out, const char16_t* parameters) override;
    KOSIO* OpenStream() override;

    bool IsValid() const { return m_valid; }
    // The target path when ready, else the source path.
    std::u16string GetContentPath() const { return m_ready ? m_target : m_source; }
    // The path of the stored file a clip from the store found; empty when none.
    const std::u16string& GetContentPathForStore() const { return m_target; }
    const std::u16string& GetContentName() const { return m_contentName; }
    bool Store(const GUID* id, KMS_CLIP_VERSION version);
    bool GetId(GUID* out);

    // The content name of a file: 32 lowercase hexadecimal digits of the MD5 of its first 4 MiB
    // (and one block more), plus, for larger files, of its path and size; of its path and four
    // zero bytes when it cannot be read.
    static std::u16string MakeContentName(const std::u16string& path);
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
    static std::u16string IdText(const GUID& id);

private:
    ~KMSMultimediaClipImpl() override;
    // Progress of a content copy, as conversion-progress events to the copy's listener.
    void OnProgress(uint32_t bytes);
    // The rest of `source` into `target` in blocks of 8192 bytes, reporting progress.
    bool CopyWithProgress(KOSIO* source, KOSIO* target);

    std::atomic<uint32_t> m_refCount{1};
    int32_t m_kind = -1;
    std::u16string m_source;
    std::u16string m_sourceExtension;
    std::u16string m_target;
    std::u16string m_targetExtension;
    std::u16string m_contentName;
    bool m_valid = false;
    bool m_ready = false;
    bool m_needsCopy = false;
    bool m_sourceTemporary = false;
    bool m_targetTemporary = false;
    KDKPtr<KGSImage> m_preview;
    std::mutex m_idLock; // guards the stored id
    GUID m_id{};
    KOSEventListener* m_copyListener = nullptr; // only during a copy
    uint32_t m_copyTotal = 0;
    int32_t m_lastPercent = -1;
};
