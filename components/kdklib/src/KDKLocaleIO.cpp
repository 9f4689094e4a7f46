#include "kdk/KDKLocaleIO.h"

#include <cstdio>
#include <new>
#include <random>

#include "KDKServiceUtil.h"
#include "kos/KOSSystem.h"
#include "kpl/files.h"
#include "kpl/replace_file.h"
#include "kpl/text.h"

namespace {


template <class T>
void ReleaseField(T*& p)
{
    if (p != nullptr) p->Release();
    p = nullptr;
}

} // namespace

KDKLocaleIO::KDKLocaleIO(KOSRoot* root, Kind kind) : m_kind(kind)
{
    if (KOSIOFactory* factory = KDKGetServiceAs<KOSIOFactory>(root, IID_KOSIOFactory)) {
        if (kind == Kind::Zip) {
            if (factory->CreateZipFileIO(&m_zip)) m_inner = m_zip;
        } else {
            factory->CreateFileIO(&m_inner);
        }
        factory->Release();
    }
    if (KOSSystem* system = KDKGetServiceAs<KOSSystem>(root, IID_KOSSystem)) {
        system->GetFileSystem(&m_fileSystem);
        system->Release();
    }
    m_objectFactory = KDKGetServiceAs<KOSObjectFactory>(root, IID_KOSObjectFactory);
}

KDKLocaleIO::~KDKLocaleIO()
{
    if (IsOpen()) Close();
    m_zip = nullptr;
    ReleaseField(m_inner);
    ReleaseField(m_fileSystem);
    ReleaseField(m_objectFactory);
}

uint32_t KDKLocaleIO::Release()
{
    const int32_t count = --m_refCount;
    if (count == 0) delete this;
    return static_cast<uint32_t>(count);
}

bool KDKLocaleIO::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr) return false;
    if (*id == IID_KDKLocaleIO) {
        *out = this;
    } else if (*id == IID_KOSIO || *id == IID_KOSInterface || (*id == IID_KOSZipFileIO && IsZip())) {
        *out = static_cast<KOSZipFileIO*>(this);
    } else {
        return false;
    }
    AddRef();
    return true;
}

bool KDKLocaleIO::Fail(uint32_t code)
{
    m_lastError = code;
    return false;
}

bool KDKLocaleIO::Pass(bool ok)
{
    if (!ok) m_lastError = m_inner->GetLastError();
    return ok;
}

bool KDKLocaleIO::PassWrite(bool ok)
{
    if (!ok) m_failed = true;
    return Pass(ok);
}

bool KDKLocaleIO::GetName(KOSString** out)
{
    *out = nullptr;
    return m_inner != nullptr && m_inner->GetName(out);
}

void KDKMakeRandomName(KDKString& out)
{
    // Seeded once per thread from the system's entropy: names drawn in one second differ.
    thread_local std::mt19937 generator(std::random_device{}());
    std::uniform_int_distribution<int> digit(0, 35);
    out.Clear();
    for (int i = 0; i < 8; ++i) {
        const int d = digit(generator);
        out += static_cast<char16_t>(d < 10 ? u'0' + d : u'A' + d - 10);
    }
}

bool KDKLocaleIO::Open(const char16_t* name, uint32_t mode) { return Open(nullptr, name, mode); }

bool KDKLocaleIO::Open(const char16_t* previous, const char16_t* name, uint32_t mode)
{
    if (!IsUsable()) return Fail(KOS_IO_ERROR_CANNOT_OPEN);
    if (m_inner->IsOpen()) return Fail(KOS_IO_ERROR_ALREADY_OPEN);
    if (name == nullptr) return Pass(m_inner->Open(name, mode));

    std::u16string path;
    std::unique_ptr<kpl::FileReplacement> replacement;
    if ((mode & KOS_IO_CREATE) != 0) {
        if (!kpl::GetFullPathName(name, path)) return Fail(KOS_IO_ERROR_CANNOT_OPEN);
        uint32_t attributes = 0;
        const bool exists = m_fileSystem->GetAttributes(path.c_str(), &attributes);
        if (exists && (attributes & KOS_FILE_READONLY) != 0) return Fail(KOS_IO_ERROR_CANNOT_OPEN);
        // New content replaces the file only once it is complete.
        if ((mode & KOS_IO_WRITE) != 0 && !(exists && (attributes & KOS_FILE_FOLDER) != 0)) {
            replacement = std::make_unique<kpl::FileReplacement>();
            if (!replacement->Begin(kpl::ToUtf8(path))) return Fail(KOS_IO_ERROR_CANNOT_OPEN);
        }
    }
    const bool opened = replacement != nullptr ? m_inner->OpenDescriptor(replacement->Descriptor(), name, mode)
                                               : m_inner->Open(name, mode);
    if (!opened) return Pass(false); // the replacement goes with its temporary file
    m_previousPath = replacement != nullptr && replacement->Replaces() ? std::move(path) : std::u16string();
    m_replacement = std::move(replacement);
    if (previous != nullptr && (mode & KOS_IO_CREATE) != 0) {
        // Another file holds the previous version: named, not touched.
        std::u16string previousPath;
        uint32_t attributes = 0;
        m_previousPath.clear();
        if (kpl::GetFullPathName(previous, previousPath) &&
            m_fileSystem->GetAttributes(previousPath.c_str(), &attributes) && (attributes & KOS_FILE_FOLDER) == 0)
            m_previousPath = std::move(previousPath);
    }
    m_failed = false;
    m_entries.clear();
    m_entryIndex = 0;
    m_entryName.clear();
    return true;
}

bool KDKLocaleIO::Close()
{
    if (m_inner == nullptr) return Fail(KOS_IO_ERROR_NOT_OPEN);
    if (!m_inner->IsOpen()) return Pass(m_inner->Close());
    const bool closed = Pass(m_inner->Close());
    m_entries.clear();
    m_entryName.clear();
    m_previousPath.clear();
    const std::unique_ptr<kpl::FileReplacement> replacement = std::move(m_replacement);
    const bool failed = m_failed;
    m_failed = false;
    if (replacement == nullptr) return closed;
    if (closed && !failed && replacement->Commit()) return true;
    replacement->Discard();
    return Fail(KOS_IO_ERROR_SYSTEM);
}

bool KDKLocaleIO::SetTimeout(uint32_t milliseconds)
{
    return m_inner ? Pass(m_inner->SetTimeout(milliseconds)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::GetTimeout(uint32_t* milliseconds)
{
    return m_inner ? Pass(m_inner->GetTimeout(milliseconds)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::Read(void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    return m_inner ? Pass(m_inner->Read(buffer, elementSize, count, done)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::Write(const void* buffer, uint32_t elementSize, uint32_t count, uint32_t* done)
{
    return m_inner ? PassWrite(m_inner->Write(buffer, elementSize, count, done)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::SeekForward(uint32_t bytes, uint32_t* position)
{
    return m_inner ? Pass(m_inner->SeekForward(bytes, position)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::SeekBackward(uint32_t bytes, uint32_t* position)
{
    return m_inner ? Pass(m_inner->SeekBackward(bytes, position)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::GetPosition(uint32_t* position)
{
    return m_inner ? Pass(m_inner->GetPosition(position)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::SetPosition(uint32_t position)
{
    return m_inner ? Pass(m_inner->SetPosition(position)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::Flush() { return m_inner ? PassWrite(m_inner->Flush()) : Fail(KOS_IO_ERROR_NOT_OPEN); }

bool KDKLocaleIO::GetSize(uint32_t* size)
{
    return m_inner ? Pass(m_inner->GetSize(size)) : Fail(KOS_IO_ERROR_NOT_OPEN);
}

bool KDKLocaleIO::GetEntryNames(KOSArray** out)
{
    if (m_zip == nullptr) {
        *out = nullptr;
        return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    }
    return Pass(m_zip->GetEntryNames(out));
}

bool KDKLocaleIO::OpenFirstEntry()
{
    if (m_zip == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    m_entries.clear();
    KOSArray* names = nullptr;
    if (m_zip->GetEntryNames(&names)) {
        for (uint32_t i = 0; i < names->GetCount(); ++i) {
            KOSInterface* item = nullptr;
            KOSString* text = nullptr;
            if (names->GetAt(i, &item) && item != nullptr &&
                item->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text))) {
                m_entries.emplace_back(text->GetBuffer());
                text->Release();
            } else {
                m_entries.emplace_back();
            }
        }
        names->Release();
    }
    m_entryName.clear();
    if (!Pass(m_zip->OpenFirstEntry())) return false;
    m_entryIndex = 0;
    if (!m_entries.empty()) m_entryName = m_entries[0];
    return true;
}

bool KDKLocaleIO::OpenNextEntry()
{
    if (m_zip == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    m_entryName.clear();
    if (!Pass(m_zip->OpenNextEntry())) return false;
    ++m_entryIndex;
    if (m_entryIndex < m_entries.size()) m_entryName = m_entries[m_entryIndex];
    return true;
}

bool KDKLocaleIO::OpenEntry(const char16_t* name)
{
    if (m_zip == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    m_entryName.clear();
    const bool writing = (m_zip->GetMode() & KOS_IO_WRITE) != 0;
    const bool ok = m_zip->OpenEntry(name);
    if (!(writing ? PassWrite(ok) : Pass(ok))) return false;
    if (name != nullptr) m_entryName = name;
    return true;
}

bool KDKLocaleIO::CloseEntry()
{
    if (m_zip == nullptr) return Fail(KOS_IO_ERROR_NOT_ALLOWED);
    m_entryName.clear();
    const bool writing = (m_zip->GetMode() & KOS_IO_WRITE) != 0;
    const bool ok = m_zip->CloseEntry();
    return writing ? PassWrite(ok) : Pass(ok);
}

namespace {

bool CreateLocaleIO(KOSRoot* root, KDKLocaleIO::Kind kind, KDKLocaleIO** out)
{
    *out = nullptr;
    KDKLocaleIO* stream = new (std::nothrow) KDKLocaleIO(root, kind);
    if (stream == nullptr) return false;
    if (!stream->IsUsable()) {
        stream->Release();
        return false;
    }
    *out = stream;
    return true;
}

} // namespace

bool KDKCreateLocaleIO(KOSRoot* root, KDKLocaleIO** out) { return CreateLocaleIO(root, KDKLocaleIO::Kind::File, out); }

bool KDKCreateLocaleZipIO(KOSRoot* root, KDKLocaleIO** out)
{
    return CreateLocaleIO(root, KDKLocaleIO::Kind::Zip, out);
}
