// KOMAttachmentObjectImpl: the attachment value. Its folder ("attachment_<n>" in the folder
// "attachments" of the per-process temporary folder) and everything in it are removed when the
// last reference goes.
#pragma once

#include <atomic>
#include <string>

#include "kom/KOMAttachmentObject.h"

class KOMAttachmentObjectImpl final : public KOMAttachmentObject {
public:
    // Copies (or with KOM_ATTACHMENT_MOVE moves) the file or folder at `source` into a new
    // attachment folder and makes every file of the copy read-only; null when that fails (the
    // new folder is removed again).
    static KOMAttachmentObjectImpl* Create(const char16_t* source, bool directory, uint32_t options);

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // The object itself, with a reference: copies share the attachment.
    bool Clone(KOSObject** out) override;
    // Identity: 0 only for this object; otherwise an order by address.
    int32_t Compare(KOSObject* other) override;
    const GUID* GetTypeId() override { return &IID_KOMAttachmentObject; }

    bool GetFilePath(KOSString** out) override;
    bool IsDirectory() override { return m_directory; }
    bool GetFlag() override { return m_directory; }
    bool GetPath(KOSString** out) override;
    // The attachment folder (for folder attachments, the copy itself).
    const std::u16string& GetFolderPath() const { return m_folder; }

private:
    KOMAttachmentObjectImpl(std::u16string folder, bool directory) : m_folder(std::move(folder)), m_directory(directory)
    {
    }
    ~KOMAttachmentObjectImpl();

    std::atomic<uint32_t> m_refCount{1};
    std::u16string m_folder;
    std::u16string m_filePath; // empty for a folder
    bool m_directory;
};
