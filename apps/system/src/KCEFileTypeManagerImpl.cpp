#include "KCEFileTypeManagerImpl.h"

#include <unistd.h>

#include <climits>
#include <cwctype>

#include "KCEObtain.h"
#include "kpl/filetypes.h"
#include "kpl/text.h"

namespace {

std::u16string Lower(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) c = static_cast<char16_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

std::u16string OwnProgram()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? kpl::FromUtf8(std::string_view(path, static_cast<size_t>(n))) : std::u16string();
}

// The entries of a class are named in lower case: class names, like the keys they stand for, do
// not differ by case alone.
std::string OwnerId(const std::u16string& className) { return "kavra-" + kpl::ToUtf8(Lower(className)); }

} // namespace

KCEFileTypeManagerImpl::KCEFileTypeManagerImpl(KOSRoot* root, std::u16string program)
    : m_program(program.empty() ? OwnProgram() : std::move(program))
{
    KCEObtain(root, IID_KOSObjectFactory, m_objects);
    // The program file's name up to its first '.', its first letter in upper case.
    m_prefix = m_program.substr(m_program.rfind(u'/') + 1);
    m_prefix = m_prefix.substr(0, m_prefix.find(u'.'));
    if (!m_prefix.empty()) m_prefix[0] = static_cast<char16_t>(std::towupper(static_cast<wint_t>(m_prefix[0])));
}

KCEFileTypeManagerImpl::~KCEFileTypeManagerImpl() = default;

uint32_t KCEFileTypeManagerImpl::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

bool KCEFileTypeManagerImpl::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KCEFileTypeManager && *id != IID_KOSInterface)) return false;
    AddRef();
    *out = static_cast<KCEFileTypeManager*>(this);
    return true;
}

std::u16string KCEFileTypeManagerImpl::ClassName(std::u16string_view extension) const
{
    return m_prefix + u"." + std::u16string(extension);
}

bool KCEFileTypeManagerImpl::RegisterFileType(const char16_t* extension, KCEFileTypeCallback* callback, int32_t)
{
    if (extension == nullptr) return false;
    std::lock_guard lock(m_lock);
    const std::u16string key = Lower(extension);
    m_extensions.erase(key);
    // The desktop has no use for the icon number: the program's entry has no icon of its own.
    const std::u16string className = ClassName(extension);
    kpl::FileTypeOwner owner{OwnerId(className), kpl::ToUtf8(m_prefix), kpl::ToUtf8(m_program), true};
    const std::string name = kpl::ToUtf8(className);
    const kpl::FileTypeWrite written =
        kpl::RegisterFileTypes(owner, {{kpl::ToUtf8(extension), kpl::MimeTypeOfClass(name), name}});
    // The callback is routed even when the desktop could not be told.
    m_extensions[key] = Entry{callback, extension};
    return written != kpl::FileTypeWrite::Failed;
}

bool KCEFileTypeManagerImpl::UnregisterFileType(const char16_t* extension)
{
    if (extension == nullptr) return true;
    std::lock_guard lock(m_lock);
    auto it = m_extensions.find(Lower(extension));
    if (it == m_extensions.end()) return true;
    const std::string className = kpl::ToUtf8(ClassName(it->second.spelling));
    kpl::UnregisterFileTypes(OwnerId(ClassName(it->second.spelling)), {kpl::MimeTypeOfClass(className)});
    m_extensions.erase(it);
    return true;
}

bool KCEFileTypeManagerImpl::GetFileTypes(KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    KOSList* list = nullptr;
    if (!m_objects.IsValid() || !m_objects->CreateList(&list) || list == nullptr) return false;
    for (const auto& [key, entry] : m_extensions) {
        KOSString* text = nullptr;
        if (m_objects->CreateString(key.c_str(), &text) && text != nullptr) {
            list->AddTail(text);
            text->Release();
        }
    }
    *out = list;
    return true;
}

bool KCEFileTypeManagerImpl::OpenFile(const char16_t* path)
{
    if (path == nullptr) return false;
    std::lock_guard lock(m_lock);
    const std::u16string lower = Lower(path);
    const size_t dot = lower.rfind(u'.');
    const std::u16string extension = dot == std::u16string::npos ? std::u16string() : lower.substr(dot + 1);
    auto it = m_extensions.find(extension);
    if (it == m_extensions.end() || it->second.callback == nullptr) return false;
    return it->second.callback->OnOpenFile(path);
}
