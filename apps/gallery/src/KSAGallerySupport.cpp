#include "KSAGallerySupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <new>

#include "KSAGalleryIds.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKSettings.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kgs/KGSImageManager.h"
#include "kms/KMSMultimedia.h"
#include "kdk/KDKXML.h"
#include "kom/KOMContainers.h"
#include "kom/KOMImageObject.h"
#include "kom/KOMMultimediaObject.h"
#include "kom/KOMObject.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSFileSystem.h"
#include "kos/KOSRegistry.h"
#include "kpl/format.h"
#include "kpl/text.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSWindowFactory.h"

namespace {

constexpr char16_t kLastPathKey[] = u"Gallery";
constexpr char16_t kLastPathValue[] = u"Last Path";

size_t LastOf(std::u16string_view text, char16_t c)
{
    return text.rfind(c);
}

} // namespace

std::u16string GetParentPath(std::u16string_view path)
{
    const size_t at = LastOf(path, u'\\');
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, at));
}

std::u16string GetLastComponent(std::u16string_view path)
{
    const size_t at = LastOf(path, u'\\');
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(at + 1));
}

std::u16string GetFolderPart(std::u16string_view path)
{
    const size_t at = LastOf(path, u'/');
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, at + 1));
}

std::u16string GetExtensionOf(std::u16string_view path)
{
    const size_t at = LastOf(path, u'.');
    return at == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(at + 1));
}

std::u16string GetFileTitle(std::u16string_view path)
{
    if (!path.empty() && path.back() == u'/') {
        path.remove_suffix(1);
        const size_t slash = LastOf(path, u'/');
        return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
    }
    const size_t slash = LastOf(path, u'/');
    if (slash == std::u16string_view::npos) return {};
    const size_t dot = LastOf(path, u'.');
    if (dot == std::u16string_view::npos || dot < slash) return {};
    return std::u16string(path.substr(slash + 1, dot - slash - 1));
}

std::u16string MakeLowerCopy(std::u16string_view text)
{
    std::u16string lower(text);
    for (char16_t& c : lower) c = kpl::ToLower16(c);
    return lower;
}

void KSACutText(std::u16string& text, size_t limit)
{
    if (text.size() <= limit) return;
    text.resize(limit);
    if (!text.empty() && text.back() >= 0xD800 && text.back() <= 0xDBFF) text.pop_back();
}

KSAStringSet KSACappedKeywords(const KSAStringSet& keywords)
{
    KSAStringSet capped;
    for (const std::u16string& keyword : keywords) {
        if (keyword.size() <= KSA_KEYWORD_LIMIT) {
            capped.insert(keyword);
            continue;
        }
        std::u16string cut = keyword;
        KSACutText(cut, KSA_KEYWORD_LIMIT);
        capped.insert(std::move(cut));
    }
    return capped;
}

KSAStringSet UniteSets(const KSAStringSet& a, const KSAStringSet& b)
{
    KSAStringSet out = a;
    out.insert(b.begin(), b.end());
    return out;
}

bool KSAPathLiesIn(std::u16string_view path, std::u16string_view folder)
{
    if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
    return path.size() == folder.size() || path[folder.size()] == u'\\';
}

std::u16string FormatLocalTime(const KOS_DATETIME& time)
{
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    fields.tm_isdst = -1;
    std::tm check = fields;
    // mktime normalises out-of-range fields: a date that changes under it was not a date.
    if (std::mktime(&check) == static_cast<std::time_t>(-1) || check.tm_year != fields.tm_year ||
        check.tm_mon != fields.tm_mon || check.tm_mday != fields.tm_mday || check.tm_hour != fields.tm_hour ||
        check.tm_min != fields.tm_min || check.tm_sec != fields.tm_sec)
        return {};
    char text[1024];
    const size_t length = std::strftime(text, sizeof text, "%c", &check);
    return kpl::FromUtf8(std::string_view(text, length));
}

// ---- Stream primitives ------------------------------------------------------------------------

bool WriteU32(KOSIO* stream, uint32_t value)
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    uint32_t done = 0;
    return stream != nullptr && stream->Write(bytes, 4, 1, &done) && done == 1;
}

bool ReadU32(KOSIO* stream, uint32_t* value)
{
    uint8_t bytes[4];
    uint32_t done = 0;
    if (stream == nullptr || !stream->Read(bytes, 4, 1, &done) || done != 1) return false;
    *value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

uint32_t KSARemainingBytes(KOSIO* stream)
{
    uint32_t size = 0, position = 0;
    if (stream == nullptr || !stream->GetSize(&size) || !stream->GetPosition(&position) || position > size) return 0;
    return size - position;
}

namespace {

bool WriteUnits(KOSIO* stream, std::u16string_view text)
{
    if (text.empty()) return true;
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    uint32_t done = 0;
    return stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), 1, &done) && done == 1;
}

} // namespace

bool WriteString(KOSIO* stream, std::u16string_view text)
{
    return text.size() <= UINT32_MAX / 2 && WriteU32(stream, static_cast<uint32_t>(text.size())) &&
           WriteUnits(stream, text);
}

bool ReadString(KOSIO* stream, std::u16string* text)
{
    text->clear();
    uint32_t count = 0;
    if (!ReadU32(stream, &count)) return false;
    if (count == 0) return true;
    // The count comes from the file: it must fit in what is left of it.
    if (count > KSARemainingBytes(stream) / 2) return false;
    std::string bytes(static_cast<size_t>(count) * 2, '\0');
    uint32_t done = 0;
    if (!stream->Read(bytes.data(), static_cast<uint32_t>(bytes.size()), 1, &done) || done != 1) return false;
    text->resize(count);
    for (uint32_t i = 0; i < count; ++i)
        (*text)[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                           static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return true;
}

bool WriteStringList(KOSIO* stream, const KSAStringSet& list)
{
    if (!WriteU32(stream, static_cast<uint32_t>(list.size()))) return false;
    for (const std::u16string& text : list)
        if (!WriteString(stream, text)) return false;
    return true;
}

bool ReadStringList(KOSIO* stream, KSAStringSet* list)
{
    uint32_t count = 0;
    if (!ReadU32(stream, &count) || count > KSARemainingBytes(stream) / 4) return false;
    for (uint32_t i = 0; i < count; ++i) {
        std::u16string text;
        if (!ReadString(stream, &text)) return false;
        list->insert(std::move(text));
    }
    return true;
}

bool WriteTerminatedString(KOSIO* stream, std::u16string_view text)
{
    std::u16string withZero(text);
    withZero.push_back(0);
    return WriteU32(stream, static_cast<uint32_t>(withZero.size())) && WriteUnits(stream, withZero);
}

// ---- Copies -----------------------------------------------------------------------------------

bool CopyStream(KOSIO* target, KOSIO* source, uint32_t* blocksRead)
{
    if (blocksRead != nullptr) *blocksRead = 0;
    if (target == nullptr || source == nullptr) return false;
    uint32_t start = 0;
    target->GetPosition(&start);
    std::string block(KSA_COPY_BLOCK, '\0');
    for (;;) {
        uint32_t got = 0;
        const bool read = source->Read(block.data(), 1, KSA_COPY_BLOCK, &got);
        if (blocksRead != nullptr) ++*blocksRead;
        // A short read at the end of the source reports the end as well as the bytes it gave.
        if (!read && (got == 0 ? source->GetLastError() != KOS_IO_ERROR_END : false)) {
            target->SetPosition(start);
            return false;
        }
        if (got > 0) {
            uint32_t written = 0;
            if (!target->Write(block.data(), 1, got, &written) || written != got) {
                target->SetPosition(start);
                return false;
            }
        }
        if (got < KSA_COPY_BLOCK) return true;
    }
}

KOSIO* KSAOpenFile(std::u16string_view path, uint32_t mode)
{
    KOSIO* stream = nullptr;
    if (!KDKIOFactory.IsValid() || !KDKIOFactory->CreateFileIO(&stream) || stream == nullptr) return nullptr;
    const std::u16string name(path);
    if (!stream->Open(name.c_str(), mode)) {
        stream->Release();
        return nullptr;
    }
    return stream;
}

KOSIO* KSAReadWholeFile(std::u16string_view path)
{
    KDKPtr<KOSIO> file;
    file.Attach(KSAOpenFile(path, KOS_IO_READ));
    uint32_t size = 0;
    if (!file.IsValid() || !file->GetSize(&size)) return nullptr;
    KOSIO* memory = nullptr;
    if (!KDKIOFactory->CreateMemoryIO(&memory) || memory == nullptr) return nullptr;
    bool ok = memory->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE);
    if (ok && size != 0) {
        try {
            std::string bytes(size, '\0');
            uint32_t done = 0;
            ok = file->Read(bytes.data(), size, 1, &done) && done == 1 && memory->Write(bytes.data(), size, 1, &done) &&
                 done == 1;
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok || !memory->SetPosition(0)) {
        memory->Release();
        return nullptr;
    }
    return memory;
}

void KSAKeywordCutter::Feed(const uint8_t* data, size_t size, std::string& out)
{
    for (size_t i = 0; i < size; ++i) {
        m_pending[m_pendingSize++] = data[i];
        if (m_encoding == Encoding::UNKNOWN) {
            if (m_pendingSize < 2) continue;
            m_encoding = m_pending[0] == 0xFF && m_pending[1] == 0xFE   ? Encoding::UTF16LE
                         : m_pending[0] == 0xFE && m_pending[1] == 0xFF ? Encoding::UTF16BE
                                                                         : Encoding::UTF8;
            if (m_encoding != Encoding::UTF8) {
                out.append(reinterpret_cast<const char*>(m_pending), 2);
                m_pendingSize = 0;
                continue;
            }
            // UTF-8: the two bytes held are units of their own.
            const uint8_t held[2] = {m_pending[0], m_pending[1]};
            m_pendingSize = 0;
            for (uint8_t byte : held) Unit(byte, &byte, out);
            continue;
        }
        if (m_encoding == Encoding::UTF8) {
            m_pendingSize = 0;
            Unit(data[i], &data[i], out);
        } else if (m_pendingSize == 2) {
            m_pendingSize = 0;
            const uint32_t unit = m_encoding == Encoding::UTF16LE ? m_pending[0] | (m_pending[1] << 8)
                                                                  : (m_pending[0] << 8) | m_pending[1];
            Unit(unit, m_pending, out);
        }
    }
}

void KSAKeywordCutter::Unit(uint32_t unit, const uint8_t* bytes, std::string& out)
{
    const size_t width = m_encoding == Encoding::UTF8 ? 1 : 2;
    const auto copy = [&] { out.append(reinterpret_cast<const char*>(bytes), width); };
    // The same ASCII character in the description's own units.
    const auto emit = [&](char c) {
        if (m_encoding == Encoding::UTF16LE) out += {c, '\0'};
        else if (m_encoding == Encoding::UTF16BE) out += {'\0', c};
        else out += c;
    };
    switch (m_mode) {
    case Mode::TEXT:
        if (unit == '<') {
            m_mode = Mode::TAG;
            m_tag.clear();
            m_quote = m_lastTagUnit = 0;
            copy();
        } else {
            Text(unit, bytes, out, true);
        }
        return;
    case Mode::TAG:
        copy();
        if (m_quote != 0) {
            if (unit == m_quote) m_quote = 0;
            return;
        }
        if ((unit == '"' || unit == '\'') && m_tag.size() > 0 && m_tag[0] != '!') {
            m_quote = unit;
            return;
        }
        if (unit != '>') {
            if (unit != ' ' && unit != '\t' && unit != '\r' && unit != '\n') m_lastTagUnit = unit;
            if (m_tag.size() < 16) m_tag += unit < 0x80 ? static_cast<char>(unit) : '?';
            if (m_tag == "![CDATA[") {
                m_mode = Mode::CDATA;
                m_brackets = 0;
            } else if (m_tag == "!--") {
                m_mode = Mode::COMMENT;
                m_brackets = 0;
            }
            return;
        }
        m_mode = Mode::TEXT;
        {
            const auto named = [this](const std::string& name) {
                return m_tag.compare(0, name.size(), name) == 0 &&
                       (m_tag.size() == name.size() || m_tag[name.size()] == ' ' || m_tag[name.size()] == '\t' ||
                        m_tag[name.size()] == '\r' || m_tag[name.size()] == '\n' || m_tag[name.size()] == '/');
            };
            if (named("KEYWORD") && m_lastTagUnit != '/') {
                m_inKeyword = true;
                m_kept = m_entity = 0;
                m_copying = true;
            } else if (named("/KEYWORD")) {
                m_inKeyword = false;
            }
        }
        return;
    case Mode::CDATA:
        // "]]>" ends the section and always passes; brackets before it are text.
        if (unit == ']') {
            if (++m_brackets > 2) {
                --m_brackets;
                const uint8_t bracket[2] = {static_cast<uint8_t>(m_encoding == Encoding::UTF16BE ? 0 : ']'),
                                            static_cast<uint8_t>(m_encoding == Encoding::UTF16BE ? ']' : 0)};
                Text(']', bracket, out, false);
            }
            return;
        }
        if (unit == '>' && m_brackets == 2) {
            emit(']');
            emit(']');
            copy();
            m_mode = Mode::TEXT;
            m_brackets = 0;
            return;
        }
        for (; m_brackets > 0; --m_brackets) {
            const uint8_t bracket[2] = {static_cast<uint8_t>(m_encoding == Encoding::UTF16BE ? 0 : ']'),
                                        static_cast<uint8_t>(m_encoding == Encoding::UTF16BE ? ']' : 0)};
            Text(']', bracket, out, false);
        }
        Text(unit, bytes, out, false);
        return;
    case Mode::COMMENT:
        copy();
        if (unit == '>' && m_brackets >= 2) m_mode = Mode::TEXT;
        m_brackets = unit == '-' ? m_brackets + 1 : 0;
        return;
    }
}

void KSAKeywordCutter::Text(uint32_t unit, const uint8_t* bytes, std::string& out, bool entities)
{
    const size_t width = m_encoding == Encoding::UTF8 ? 1 : 2;
    if (!m_inKeyword) {
        out.append(reinterpret_cast<const char*>(bytes), width);
        return;
    }
    // A character starts at a unit that does not continue one (a UTF-8 continuation byte, a low
    // surrogate); it is kept whole or not at all.
    const bool continues = m_encoding == Encoding::UTF8 ? (unit & 0xC0) == 0x80 : (unit >= 0xDC00 && unit <= 0xDFFF);
    if (!continues) {
        // A character reference once begun is kept to its ';' (within 16 characters), so that
        // the cut never leaves a broken one.
        m_copying = m_kept < KSA_KEYWORD_LIMIT || (m_entity > 0 && m_entity < 16);
        if (m_copying) ++m_kept;
        if (entities && m_entity > 0) m_entity = unit == ';' ? 0 : m_entity + 1;
        else if (entities && unit == '&' && m_copying) m_entity = 1;
    }
    if (m_copying) out.append(reinterpret_cast<const char*>(bytes), width);
}

KOSIO* KSAReadDescription(std::u16string_view path)
{
    KDKPtr<KOSIO> file;
    file.Attach(KSAOpenFile(path, KOS_IO_READ));
    KOSIO* memory = nullptr;
    if (!file.IsValid() || !KDKIOFactory->CreateMemoryIO(&memory) || memory == nullptr) return nullptr;
    KSAKeywordCutter cutter;
    std::string block(64 << 10, '\0'), kept;
    bool ok = memory->Open(nullptr, KOS_IO_READ | KOS_IO_WRITE);
    while (ok) {
        uint32_t got = 0;
        file->Read(block.data(), 1, static_cast<uint32_t>(block.size()), &got);
        kept.clear();
        cutter.Feed(reinterpret_cast<const uint8_t*>(block.data()), got, kept);
        uint32_t done = 0;
        if (!kept.empty()) ok = memory->Write(kept.data(), 1, static_cast<uint32_t>(kept.size()), &done) && done == kept.size();
        if (got < block.size()) break;
    }
    if (!ok || !memory->SetPosition(0)) {
        memory->Release();
        return nullptr;
    }
    return memory;
}

KDKPtr<KOSFileSystem> KSAFileSystem()
{
    KDKPtr<KOSFileSystem> fs;
    if (KDKSystem.IsValid()) KDKSystem->GetFileSystem(&fs);
    return fs;
}

bool KSAFileExists(std::u16string_view path)
{
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    uint32_t attributes = 0;
    const std::u16string name(path);
    return fs.IsValid() && fs->GetAttributes(name.c_str(), &attributes) && (attributes & KOS_FILE_FOLDER) == 0;
}

bool CopyFileToStream(KOSIO* target, std::u16string_view path)
{
    KDKPtr<KOSIO> source;
    source.Attach(KSAOpenFile(path, KOS_IO_READ));
    return source.IsValid() && CopyStream(target, source.Get());
}

bool CopyFileByStream(std::u16string_view source, std::u16string_view target)
{
    KDKPtr<KOSIO> in, out;
    in.Attach(KSAOpenFile(source, KOS_IO_READ));
    if (!in.IsValid()) return false;
    out.Attach(KSAOpenFile(target, KOS_IO_WRITE | KOS_IO_CREATE));
    return out.IsValid() && CopyStream(out.Get(), in.Get()) && out->Close();
}

// ---- Last folder ------------------------------------------------------------------------------

bool SetLastPath(std::u16string_view folder)
{
    KDKPtr<KOSRegistry> registry =
        KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kLastPathKey);
    if (!registry.IsValid()) return false;
    if (folder.empty()) {
        registry->RemoveValue(kLastPathValue);
        return true;
    }
    std::u16string text(folder);
    return KDKWriteSettingBytes(registry.Get(), kLastPathValue, text.c_str(),
                                static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)));
}

std::u16string GetLastPath()
{
    KDKPtr<KOSRegistry> registry =
        KDKOpenSettings(KOS_REGISTRY_ROOT_USER, KOS_REGISTRY_SECTION_APPLICATIONS, kLastPathKey);
    if (!registry.IsValid()) return {};
    KDKPtr<KOSObject> value;
    KDKPtr<KOSData> data;
    if (!registry->GetValue(kLastPathValue, &value) || !value.IsValid() ||
        !value->QueryInterface(&IID_KOSData, reinterpret_cast<void**>(&data)) || !data.IsValid())
        return {};
    const auto* units = static_cast<const char16_t*>(data->GetBuffer());
    std::u16string folder;
    for (uint32_t i = 0; units != nullptr && i < data->GetSize() / 2 && units[i] != 0; ++i) folder += units[i];
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    if (folder.empty() || !fs.IsValid() || !fs->ChangeDirectoryPath(folder.c_str())) {
        registry->RemoveValue(kLastPathValue);
        return {};
    }
    return folder;
}

bool ApplyLastPath(bool save, uint32_t flags, const char16_t* proposedName, KWSFileWindow** out)
{
    *out = nullptr;
    if (!KDKWindowFactory.IsValid()) return false;
    const std::u16string folder = GetLastPath();
    const char16_t* start = folder.empty() ? nullptr : folder.c_str();
    const bool made = save ? KDKWindowFactory->CreateFileSaveWindow(start, proposedName, out)
                           : KDKWindowFactory->CreateFileOpenWindow(start, flags, out);
    return made && *out != nullptr;
}

namespace {

std::u16string TextOf(KOSString* text)
{
    return text != nullptr && text->GetBuffer() != nullptr ? std::u16string(text->GetBuffer()) : std::u16string();
}

} // namespace

namespace {

std::vector<KDKPtr<KWSWindow>> g_modalWindows;
bool g_modalRefused = false;

} // namespace

KSAModalRun::KSAModalRun(KWSWindow* window) : m_window(window), m_refused(g_modalRefused)
{
    if (!m_refused && window != nullptr) g_modalWindows.emplace_back(window);
}

KSAModalRun::~KSAModalRun()
{
    if (m_refused || m_window == nullptr) return;
    const auto last = std::find_if(g_modalWindows.rbegin(), g_modalWindows.rend(),
                                   [this](const KDKPtr<KWSWindow>& open) { return open.Get() == m_window; });
    if (last != g_modalWindows.rend()) g_modalWindows.erase(std::next(last).base());
}

size_t KSAModalWindowsRunning() { return g_modalWindows.size(); }

void KSACloseModalWindows()
{
    g_modalRefused = true;
    // Innermost first: an outer window's loop resumes only once the inner one has returned.
    const std::vector<KDKPtr<KWSWindow>> open = g_modalWindows;
    for (auto window = open.rbegin(); window != open.rend(); ++window) (*window)->Close();
}

void KSAAllowModalWindows() { g_modalRefused = false; }

uint32_t RunFileDialog(KWSFileWindow* dialog, KWSWindow* parent)
{
    if (dialog == nullptr) return 0;
    const KSAModalRun run(dialog);
    if (run.Refused()) return 0;
    const uint32_t result = dialog->DoModal(parent);
    if (result != 0) {
        KDKPtr<KOSString> folder;
        SetLastPath(dialog->GetFolder(&folder) ? TextOf(folder.Get()) : std::u16string());
    }
    return result;
}

std::u16string KSAChosenFile(KWSFileWindow* dialog)
{
    KDKPtr<KOSString> folder, name;
    if (dialog == nullptr || !dialog->GetFileName(&name)) return {};
    std::u16string file = TextOf(name.Get());
    if (file.empty() || file.front() == u'/') return file;
    std::u16string where = dialog->GetFolder(&folder) ? TextOf(folder.Get()) : std::u16string();
    if (!where.empty() && where.back() != u'/') where += u'/';
    return where + file;
}

int32_t AddFilterExtensions(const std::vector<std::u16string>* extensions, std::u16string_view name, int32_t index,
                            KWSFileWindow* dialog)
{
    if (dialog == nullptr) return -1;
    if (index == -1) {
        const std::u16string text(name);
        index = dialog->AddFileType(text.c_str(), text.c_str());
    }
    if (extensions != nullptr)
        for (const std::u16string& extension : *extensions) dialog->AddFileTypeExtension(index, extension.c_str());
    return index;
}

namespace {

// A filter's name from the program's string table; the name itself without one.
std::u16string FilterName(const char16_t* name)
{
    const char16_t* text = KDKGetString(name);
    return text != nullptr && *text != 0 ? std::u16string(text) : std::u16string(name);
}

template <class F>
void ForEachString(KOSCollection* collection, F&& f)
{
    KDKPtr<KOSEnumeration> entries;
    if (collection == nullptr || !collection->GetEnumeration(&entries) || !entries.IsValid()) return;
    while (entries->HasMoreElements()) {
        KOSInterface* entry = nullptr; // borrowed
        if (!entries->GetNextElement(&entry)) break;
        KDKPtr<KOSString> text;
        if (entry != nullptr && entry->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&text)) && text.IsValid())
            f(TextOf(text.Get()));
    }
}

} // namespace

std::vector<std::u16string> KSAPictureExtensions()
{
    std::vector<std::u16string> out;
    KDKPtr<KGSImageManager> images = KSARootService<KGSImageManager>(KSA_IMAGE_MANAGER_SERVICE);
    KDKPtr<KOSList> types;
    if (!images.IsValid() || !images->GetImageTypes(1 | 4, &types, 0) || !types.IsValid()) return out;
    ForEachString(types.Get(), [&](const std::u16string& type) {
        KDKPtr<KOSList> extensions;
        if (images->GetImageTypeExtensions(type.c_str(), &extensions, 0))
            ForEachString(extensions.Get(), [&](const std::u16string& extension) { out.push_back(extension); });
    });
    return out;
}

std::vector<std::pair<std::u16string, std::u16string>> KSADocumentFormats(bool withInk)
{
    std::vector<std::pair<std::u16string, std::u16string>> out;
    KDKPtr<KOMSerializerManager> manager = KSARootService<KOMSerializerManager>(IID_KOMSerializerManager);
    KDKPtr<KOSList> serializers;
    KDKPtr<KOSEnumeration> entries;
    if (!manager.IsValid() ||
        !manager->GetSerializers(KOM_SERIALIZER_CAN_LOAD, 0, KOM_SERIALIZER_WHOLE_DOCUMENT, &serializers, 0) ||
        !serializers.IsValid() || !serializers->GetEnumeration(&entries) || !entries.IsValid())
        return out;
    while (entries->HasMoreElements()) {
        KOSInterface* entry = nullptr; // borrowed
        if (!entries->GetNextElement(&entry)) break;
        KDKPtr<KOMSerializer> serializer;
        KDKPtr<KOSString> extension, description;
        if (entry == nullptr ||
            !entry->QueryInterface(&IID_KOMSerializer, reinterpret_cast<void**>(&serializer)) || !serializer.IsValid() ||
            !serializer->GetExtension(&extension))
            continue;
        const std::u16string ext = TextOf(extension.Get());
        if (ext.empty() || (!withInk && MakeLowerCopy(ext) == u"ink")) continue;
        std::u16string text = serializer->GetDescription(&description) ? TextOf(description.Get()) : std::u16string();
        out.emplace_back(ext, text.empty() ? ext : text);
    }
    return out;
}

std::vector<std::u16string> KSAMediaExtensions(uint32_t kinds)
{
    std::vector<std::u16string> out;
    KDKPtr<KMSMultimediaManager> media = KSARootService<KMSMultimediaManager>(IID_KMSMultimediaManager);
    KDKPtr<KOSList> extensions;
    if (media.IsValid() && media->GetSupportedTypes(kinds, &extensions))
        ForEachString(extensions.Get(), [&](const std::u16string& extension) { out.push_back(extension); });
    return out;
}

void SetupInsertFilters(KWSFileWindow* dialog)
{
    if (dialog == nullptr) return;
    const std::vector<std::u16string> ink{u"ink"};
    const auto documents = KSADocumentFormats();
    const std::vector<std::u16string> pictures = KSAPictureExtensions();
    const std::vector<std::u16string> media[3] = {KSAMediaExtensions(2), KSAMediaExtensions(1), KSAMediaExtensions(4)};
    const int32_t all = AddFilterExtensions(&ink, FilterName(u"STR_ALL_FILES"), -1, dialog);
    for (const auto& [extension, description] : documents) {
        const std::vector<std::u16string> one{extension};
        AddFilterExtensions(&one, {}, all, dialog);
    }
    AddFilterExtensions(&pictures, {}, all, dialog);
    for (const std::vector<std::u16string>& kind : media) AddFilterExtensions(&kind, {}, all, dialog);
    AddFilterExtensions(&ink, FilterName(u"STR_INK_FILES"), -1, dialog);
    for (const auto& [extension, description] : documents) {
        const std::vector<std::u16string> one{extension};
        AddFilterExtensions(&one, description, -1, dialog);
    }
    AddFilterExtensions(&pictures, FilterName(u"STR_PICTURE_FILES"), -1, dialog);
    const char16_t* mediaNames[3] = {u"STR_VIDEO_FILES", u"STR_AUDIO_FILES", u"STR_FLASH_FILES"};
    for (int i = 0; i < 3; ++i) AddFilterExtensions(&media[i], FilterName(mediaNames[i]), -1, dialog);
    dialog->SetFileTypeIndex(all);
}

void SetupPictureFilters(KWSFileWindow* dialog)
{
    if (dialog == nullptr) return;
    const std::vector<std::u16string> pictures = KSAPictureExtensions();
    dialog->SetFileTypeIndex(AddFilterExtensions(&pictures, FilterName(u"STR_PICTURE_FILES"), -1, dialog));
}

// ---- Keywords ---------------------------------------------------------------------------------

std::u16string KeywordsToText(const KSAStringSet& keywords)
{
    std::map<std::u16string, std::u16string> sorted;
    for (const std::u16string& keyword : keywords) {
        std::u16string key = MakeLowerCopy(keyword);
        while (sorted.count(key) != 0) key += u"1";
        sorted.emplace(std::move(key), keyword);
    }
    std::u16string text;
    bool first = true;
    for (const auto& [key, keyword] : sorted) {
        if (!first) text += u"\n";
        text += keyword;
        first = false;
    }
    return text;
}

void TextToKeywords(std::u16string_view text, KSAStringSet* keywords)
{
    keywords->clear();
    size_t start = 0;
    for (size_t at = text.find(u'\n'); at != std::u16string_view::npos; at = text.find(u'\n', start)) {
        keywords->insert(std::u16string(text.substr(start, at - start)));
        start = at + 1;
    }
    if (start < text.size()) keywords->insert(std::u16string(text.substr(start)));
}

// ---- Pictures and content files ---------------------------------------------------------------

void KSAFitImageSize(uint32_t flags, bool bitmap, float width, float height, float* outWidth, float* outHeight)
{
    *outWidth = width;
    *outHeight = height;
    if (!bitmap || (flags & KSA_IMAGE_KIND_MASK) != KSA_IMAGE_KIND_LIMITED || (flags & KSA_IMAGE_KEEP_SIZE) != 0)
        return;
    float classWidth = 0, classHeight = 0;
    switch ((flags >> 8) & 0xFF) {
    case 1: classWidth = 640, classHeight = 480; break;
    case 2: classWidth = 1024, classHeight = 768; break;
    default: return;
    }
    if (width <= 0 || height <= 0 || (width <= classWidth + 30 && height <= classHeight + 30)) return;
    const float s = std::min(classWidth / width, classHeight / height);
    *outWidth = std::ceil(width * s);
    *outHeight = std::ceil(height * s);
}

KOMObject* CreateImageObject(uint32_t flags, KGSImage* image)
{
    KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    if (image == nullptr || !objects.IsValid()) return nullptr;
    void* bitmap = nullptr;
    const bool isBitmap = image->QueryInterface(&IID_KGSBitmapImage, &bitmap) && bitmap != nullptr;
    if (isBitmap) static_cast<KOSInterface*>(bitmap)->Release();
    float width = 0, height = 0;
    KSAFitImageSize(flags, isBitmap, static_cast<float>(image->GetWidth()), static_cast<float>(image->GetHeight()),
                    &width, &height);
    KOMObject* object = nullptr;
    if (!objects->CreateImage(0, 0, width, height, 0, image, 255, &object)) return nullptr;
    return object;
}

bool IsImageExtension(std::u16string_view extension)
{
    KDKPtr<KGSImageManager> images = KSARootService<KGSImageManager>(KSA_IMAGE_MANAGER_SERVICE);
    if (!images.IsValid() || extension.empty()) return false;
    const std::u16string ext = MakeLowerCopy(extension);
    KDKPtr<KOSString> mime;
    if (!images->GetImageTypeForExtension(ext.c_str(), &mime) || !mime.IsValid()) return false;
    return images->IsImageType(mime->GetBuffer(), 1) || images->IsImageType(mime->GetBuffer(), 4);
}

namespace {

KDKPtr<KOMSerializer> SerializerFor(std::u16string_view extension)
{
    KDKPtr<KOMSerializerManager> manager = KSARootService<KOMSerializerManager>(IID_KOMSerializerManager);
    KDKPtr<KOMSerializer> serializer;
    const std::u16string ext(extension);
    if (manager.IsValid() && !manager->GetSerializer(ext.c_str(), &serializer)) serializer.Release();
    return serializer;
}

bool LoadsDocuments(std::u16string_view extension)
{
    KDKPtr<KOMSerializerManager> manager = KSARootService<KOMSerializerManager>(IID_KOMSerializerManager);
    const std::u16string ext(extension);
    return manager.IsValid() && !ext.empty() &&
           manager->SupportsExtension(ext.c_str(), KOM_SERIALIZER_CAN_LOAD, KOM_SERIALIZER_WHOLE_DOCUMENT);
}

} // namespace

uint32_t LoadDocumentFile(std::u16string_view path, KOMObject** out)
{
    *out = nullptr;
    KDKPtr<KOMSerializer> serializer = SerializerFor(MakeLowerCopy(GetExtensionOf(path)));
    KDKPtr<KOSList> documents;
    if (!serializer.IsValid() || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&documents)) return 1;
    const std::u16string name(path);
    const uint32_t result = serializer->Load(documents.Get(), name.c_str(), nullptr, nullptr, 1);
    KOSInterface* first = nullptr;
    if (result == 0 && documents->GetHead(&first) && first != nullptr)
        first->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(out));
    return result != 0 ? result : (*out != nullptr ? 0 : 1);
}

bool KSALoadImageFile(std::u16string_view path, KGSImage** out)
{
    *out = nullptr;
    const std::u16string extension = MakeLowerCopy(GetExtensionOf(path));
    if (!IsImageExtension(extension)) return false;
    KDKPtr<KGSImageManager> images = KSARootService<KGSImageManager>(KSA_IMAGE_MANAGER_SERVICE);
    KDKPtr<KGSGraphicsFactory> graphics = KSARootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KOSString> mime;
    KDKPtr<KOSIO> stream;
    stream.Attach(KSAOpenFile(path, KOS_IO_READ));
    return images.IsValid() && graphics.IsValid() && stream.IsValid() &&
           images->GetImageTypeForExtension(extension.c_str(), &mime) && mime.IsValid() &&
           graphics->LoadImage(stream.Get(), mime->GetBuffer(), out) && *out != nullptr;
}

bool LoadContentFile(std::u16string_view path, uint32_t flags, KOMObject** out)
{
    *out = nullptr;
    const std::u16string extension = MakeLowerCopy(GetExtensionOf(path));
    if (LoadsDocuments(extension)) return LoadDocumentFile(path, out) == 0 && *out != nullptr;
    if (IsImageExtension(extension)) {
        KDKPtr<KGSImage> image;
        if (!KSALoadImageFile(path, &image)) return false;
        *out = CreateImageObject((flags & ~KSA_IMAGE_KIND_MASK) | KSA_IMAGE_KIND_LIMITED, image.Get());
        return *out != nullptr;
    }
    KDKPtr<KMSMultimediaManager> media = KSARootService<KMSMultimediaManager>(IID_KMSMultimediaManager);
    KDKPtr<KMSMultimediaFactory> clips = KSARootService<KMSMultimediaFactory>(IID_KMSMultimediaFactory);
    KDKPtr<KOMObjectFactory> objects = KSARootService<KOMObjectFactory>(IID_KOMObjectFactory);
    KDKPtr<KMSMultimediaClip> clip;
    const std::u16string name(path);
    if (!media.IsValid() || !clips.IsValid() || !objects.IsValid() || extension.empty() ||
        !media->IsSupportedType(extension.c_str()) ||
        !clips->CreateClip(name.c_str(), nullptr, extension.c_str(), false, &clip) || !clip.IsValid())
        return false;
    return objects->CreateMultimediaAt(0, 0, clip.Get(), nullptr, 255, out) && *out != nullptr;
}

bool GetVoteKind(KMSMultimediaClip* clip, uint32_t* kind)
{
    KDKPtr<KMSMultimediaFactory> clips = KSARootService<KMSMultimediaFactory>(IID_KMSMultimediaFactory);
    KDKPtr<KMSMultimediaPlayer> player;
    if (clip == nullptr || !clips.IsValid() || !clips->CreatePlayer(&player) || !player.IsValid()) return false;
    if (player->Open(clip, nullptr) != KMS_OPEN_OK) return false;
    KDKPtr<KOSString> description;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> root;
    const bool described = player->GetProperty(u"MM_PROPERTIES", &description) && description.IsValid() &&
                           KDKXMLFromString(description->GetBuffer(), &document) &&
                           document->GetDocumentElement(&root) && root.IsValid() &&
                           KDKXMLTagName(root.Get()) == u"PROPERTIES";
    player->Close();
    if (!described) return false;
    for (const KDKPtr<KOSXMLElement>& property : KDKXMLChildElementList(root.Get())) {
        std::u16string name;
        if (KDKXMLTagName(property.Get()) != u"PROPERTY" || !KDKXMLGetAttribute(property.Get(), u"NAME", name)) continue;
        const uint32_t found = name == u"MM_VOTE_QUESTION"          ? 1
                               : name == u"MM_VOTE_QUESTION_RESULT" ? 2
                               : name == u"MM_VOTE_SESSION_RESULT"  ? 3
                                                                    : 0;
        if (found != 0) {
            *kind = found;
            return true;
        }
    }
    return false;
}

uint32_t SaveDocumentAsInk(std::u16string_view path, KOMObject* object) { return KSASaveDocument(path, object, u"ink"); }

uint32_t KSASaveDocument(std::u16string_view path, KOMObject* object, std::u16string_view extension)
{
    const std::u16string ext = extension.empty() ? MakeLowerCopy(GetExtensionOf(path)) : std::u16string(extension);
    KDKPtr<KOMSerializer> serializer = SerializerFor(ext);
    KDKPtr<KOSList> list;
    if (object == nullptr || !serializer.IsValid() || !KDKObjectFactory.IsValid() ||
        !KDKObjectFactory->CreateList(&list))
        return 1;
    list->AddTail(object);
    const std::u16string name(path);
    return serializer->Save(list.Get(), name.c_str(), 0, 0, nullptr, nullptr, 1);
}

bool SaveContentFile(std::u16string_view path, KOMObject* object)
{
    if (object == nullptr) return false;
    const std::u16string extension = MakeLowerCopy(GetExtensionOf(path));
    if (extension == u"ink") return SaveDocumentAsInk(path, object) == 0;
    if (!IsImageExtension(extension) || object->GetType() != KOM_TYPE_IMAGE) return false;
    KDKPtr<KOMImageObject> imageObject;
    KGSImage* image = nullptr; // lent by the object
    KDKPtr<KGSImageManager> images = KSARootService<KGSImageManager>(KSA_IMAGE_MANAGER_SERVICE);
    KDKPtr<KOSString> mime;
    if (!object->QueryInterface(&IID_KOMImageObject, reinterpret_cast<void**>(&imageObject)) ||
        !imageObject.IsValid() || !imageObject->GetImage(&image) || image == nullptr || !images.IsValid() ||
        !images->GetImageTypeForExtension(extension.c_str(), &mime) || !mime.IsValid())
        return false;
    KDKPtr<KOSIO> stream;
    stream.Attach(KSAOpenFile(path, KOS_IO_WRITE | KOS_IO_CREATE));
    return stream.IsValid() && image->Save(stream.Get(), mime->GetBuffer()) && stream->Close();
}

KDKPtr<KOMPageObject> KSAFirstPage(KOMObject* content)
{
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMGroupObject> document;
    KDKPtr<KOMObject> first;
    if (content == nullptr || content->GetType() != KOM_TYPE_DOCUMENT ||
        !content->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document)) || !document.IsValid() ||
        document->GetChildCount() == 0 || !document->GetChild(0, &first) || !first.IsValid())
        return page;
    first->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&page));
    return page;
}

// ---- Printing ---------------------------------------------------------------------------------

void PrintPage(KOMObject* object, KGSPrinterGraphics* printer, int32_t pageNumber)
{
    constexpr char16_t kFont[] = u"%DEFAULT_FONT%";
    constexpr uint32_t kBlack = 0xFF000000;
    if (object == nullptr || printer == nullptr) return;
    // 1. The sheet and the object.
    printer->StartPage();
    const KOSSIZE sheet = printer->GetPageSize();
    KOSRECT bounds{};
    object->GetBoundingRect(&bounds);
    // 2. Margins of 5 % of the sheet.
    const float mx = std::ceil(sheet.width * 0.05f), my = std::ceil(sheet.height * 0.05f);
    const KOSRECT area{mx, my, sheet.width - mx, sheet.height - my};
    // 3. The page number at the bottom right of the area, 4. a line above it.
    const std::u16string number = kpl::Format(u"%d", pageNumber).substr(0, 10);
    const float t = printer->MeasureText(number.c_str(), kFont, 12, 0, 0, KGS_ALIGN_BOTTOM | KGS_ALIGN_RIGHT).height;
    printer->DrawText(number.c_str(), area.left, area.bottom - t, area.right, area.bottom, kFont, 12, 0, 0,
                      KGS_ALIGN_TOP | KGS_ALIGN_RIGHT, kBlack);
    if (t > 0) {
        const KOS_POINTF line[] = {{area.left, area.bottom - t}, {area.right, area.bottom - t}};
        printer->DrawLines(line, 2, kBlack, 0, KGS_DASH_SOLID, KGS_CAP_FLAT, KGS_CAP_FLAT, KGS_JOIN_MITER);
    }
    // 5. The object fitted and centred above the footer, framed.
    const float w = bounds.right - bounds.left, h = bounds.bottom - bounds.top;
    const float aw = area.right - area.left, ah = area.bottom - area.top - 2 * t;
    KDKPtr<KOSTransform> transform;
    if (w > 0 && h > 0 && aw > 0 && ah > 0 && KDKGeometryFactory.IsValid() &&
        KDKGeometryFactory->CreateTranslation(-bounds.left, -bounds.top, &transform)) {
        const float s = std::min(aw / w, ah / h);
        transform->Scale(s, s);
        transform->Translate(area.left + (aw - w * s) / 2, area.top + (ah - h * s) / 2);
        printer->SetTransform(transform.Get());
        object->Draw(printer, 0);
        printer->DrawRectangle(bounds.left, bounds.top, bounds.right, bounds.bottom, kBlack, 0, KGS_DASH_SOLID,
                               KGS_JOIN_MITER, false);
    }
    // 6. Back to a plain context for the next sheet.
    printer->SetClip(nullptr, KGS_CLIP_REPLACE);
    printer->SetTransform(nullptr);
    printer->EndPage();
}
