#include "KWSFileWindowImpl.h"

#include <algorithm>
#include <map>

#include "KWSDialogSupport.h"
#include "KWSModuleValues.h"
#include "KWSWindowEventRaise.h"
#include "kdk/KDKCore.h"
#include "kos/KOSFileSystem.h"
#include "kpl/folders.h"

using namespace kpl;

namespace {

// The buffer a run hands the dialog for its result: several names together may take far more
// than one path.
constexpr size_t kSingleResultSize = 1 << 16;
constexpr size_t kMultipleResultSize = 1 << 20;
// The name box of the dialog whose hook is `hook` (control 1148, else 1152).
constexpr int kNameCombo = 1148;

bool MakeString(const std::u16string& text, KOSString** out)
{
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out);
}

char16_t PathSeparator()
{
    return KDKSystem.IsValid() ? KDKSystem->GetPathSeparator() : u'/';
}

template <class T>
bool InRange(const std::vector<T>& list, int32_t index)
{
    return index >= 0 && static_cast<size_t>(index) < list.size();
}

std::u16string WindowText(HWND hwnd)
{
    const int length = GetWindowTextLength(hwnd);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    GetWindowText(hwnd, text.data(), length + 1);
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    return text;
}

} // namespace

namespace {

// Where the extension's dot of a file name or path lies: the last '.' of the name after the last
// '/', not its first character (".profile" has none); npos without one. A dot in a folder's name
// is no extension: cutting there would name another file in another folder.
size_t ExtensionDot(const std::u16string& name)
{
    const size_t slash = name.rfind(u'/');
    const size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos || dot <= start ? std::u16string::npos : dot;
}

} // namespace

std::u16string KWSGetNameExtension(const std::u16string& name)
{
    const size_t dot = ExtensionDot(name);
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

std::u16string KWSCutNameExtension(const std::u16string& name)
{
    const size_t dot = ExtensionDot(name);
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::u16string KWSLimitFilterPattern(const std::u16string& patterns, size_t limit, size_t prefix)
{
    std::u16string list = patterns;
    for (size_t n = prefix;; --n) {
        if (list.size() <= limit) return list;
        std::map<std::u16string, std::vector<std::u16string>> groups;
        size_t i = 0;
        while (i <= list.size()) {
            size_t end = list.find(u';', i);
            if (end == std::u16string::npos) end = list.size();
            if (end > i) {
                const std::u16string piece = list.substr(i, end - i);
                groups[piece.substr(0, n)].push_back(piece);
            }
            i = end + 1;
        }
        std::u16string grouped;
        for (const auto& [key, pieces] : groups) {
            if (!grouped.empty()) grouped += u';';
            grouped += pieces.size() == 1 ? pieces.front() : key + u"*";
        }
        if (grouped.size() <= limit) return grouped;
        if (n <= 2) return u"*.*";
        list = std::move(grouped);
    }
}

KWS_FILE_FILTER KWSFileWindowImpl::BuildFilter(const std::vector<KWS_FILE_TYPE>& types, int32_t typeIndex,
                                               const std::u16string& fileName)
{
    KWS_FILE_FILTER filter;
    filter.fileName = fileName;
    filter.defaultExtension = KWSGetNameExtension(fileName);
    filter.index = typeIndex < 0 ? 0u : static_cast<uint32_t>(typeIndex) + 1;
    // Only the name's own extension picks a type; the one taken from the chosen type below does not.
    const bool nameHasExtension = !filter.defaultExtension.empty();
    for (size_t i = 0; i < types.size(); ++i) {
        std::u16string patterns;
        const std::vector<std::u16string>& extensions = types[i].extensions;
        for (size_t j = 0; j < extensions.size(); ++j) {
            const std::u16string& e = extensions[j];
            if (!patterns.empty()) patterns += u';';
            patterns += u"*." + e;
            if (nameHasExtension) {
                if (filter.defaultExtension == e) filter.index = static_cast<uint32_t>(i) + 1;
            } else if (i + 1 == filter.index && j == 0 && (e.empty() || e[0] != u'*')) {
                filter.defaultExtension = e;
                if (!filter.fileName.empty()) filter.fileName += u"." + e;
            }
        }
        std::u16string display = types[i].description + u" (" + patterns + u")";
        const std::u16string limited = KWSLimitFilterPattern(patterns);
        if (limited != patterns) {
            patterns = limited;
            display = display.substr(0, display.find(u" ("));
        }
        filter.text += display + u'\0' + patterns + u'\0';
    }
    if (!filter.text.empty()) filter.text += u'\0';
    return filter;
}

KWSFileWindowImpl::KWSFileWindowImpl(uint32_t type, const char16_t* folder, const char16_t* firstName,
                                     uint32_t flags)
    : KWSWindowBase(KWS_CORE_NATIVE_TEXT), m_multiple((flags & KWS_FILE_MULTIPLE) != 0)
{
    SetFolder(folder);
    if (firstName != nullptr) m_names.emplace_back(firstName);
    Register(type, static_cast<KWSWindow*>(this));
}

bool KWSFileWindowImpl::QueryInterface(const GUID* id, void** out)
{
    if (*id == IID_KWSFileWindow || *id == IID_KWSModalWindow || *id == IID_KWSWindow || *id == IID_KOSEventCaster ||
        *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KWSFileWindow*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

uint32_t KWSFileWindowImpl::GetStyle() { return CoreGetStyle() | (m_multiple ? KWS_FILE_MULTIPLE : 0); }

uint32_t KWSFileWindowImpl::DoModal(KWSWindow* owner) { return KWSDoModalOnGuiThread<KWSFileWindow>(this, owner); }

void KWSFileWindowImpl::SetFolder(const char16_t* folder)
{
    std::u16string path;
    if (folder != nullptr) path = folder;
    else if (!GetDocumentsFolder(path)) path = u"/";
    const char16_t separator = PathSeparator();
    if (path.empty() || path.back() != separator) path += separator;
    std::lock_guard lock(m_lock);
    m_folder = std::move(path);
}

bool KWSFileWindowImpl::GetFolder(KOSString** out)
{
    std::u16string folder;
    {
        std::lock_guard lock(m_lock);
        folder = m_folder;
    }
    return MakeString(folder, out);
}

void KWSFileWindowImpl::SetFileName(const char16_t* name)
{
    std::lock_guard lock(m_lock);
    m_names.clear();
    if (name != nullptr) m_names.emplace_back(name);
}

bool KWSFileWindowImpl::GetFileName(KOSString** out) { return GetFileNameAt(0, out); }

int32_t KWSFileWindowImpl::AddFileName(const char16_t* name)
{
    if (name == nullptr) return -1;
    std::lock_guard lock(m_lock);
    m_names.emplace_back(name);
    return static_cast<int32_t>(m_names.size() - 1);
}

void KWSFileWindowImpl::RemoveFileName(int32_t index)
{
    std::lock_guard lock(m_lock);
    if (InRange(m_names, index)) m_names.erase(m_names.begin() + index);
}

uint32_t KWSFileWindowImpl::GetFileNameCount()
{
    std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(m_names.size());
}

bool KWSFileWindowImpl::GetFileNameAt(int32_t index, KOSString** out)
{
    std::u16string name;
    {
        std::lock_guard lock(m_lock);
        if (!InRange(m_names, index)) return false;
        name = m_names[static_cast<size_t>(index)];
    }
    return MakeString(name, out);
}

int32_t KWSFileWindowImpl::AddFileType(const char16_t* name, const char16_t* description)
{
    std::lock_guard lock(m_lock);
    m_types.push_back(KWS_FILE_TYPE{name != nullptr ? name : u"", description != nullptr ? description : u"", {}});
    return static_cast<int32_t>(m_types.size() - 1);
}

void KWSFileWindowImpl::RemoveFileType(int32_t index)
{
    std::lock_guard lock(m_lock);
    if (InRange(m_types, index)) m_types.erase(m_types.begin() + index);
}

uint32_t KWSFileWindowImpl::GetFileTypeCount()
{
    std::lock_guard lock(m_lock);
    return static_cast<uint32_t>(m_types.size());
}

bool KWSFileWindowImpl::GetFileTypeName(int32_t index, KOSString** out)
{
    std::u16string name;
    {
        std::lock_guard lock(m_lock);
        if (!InRange(m_types, index)) return false;
        name = m_types[static_cast<size_t>(index)].name;
    }
    return !name.empty() && MakeString(name, out);
}

bool KWSFileWindowImpl::GetFileTypeDescription(int32_t index, KOSString** out)
{
    std::u16string description;
    {
        std::lock_guard lock(m_lock);
        if (!InRange(m_types, index)) return false;
        description = m_types[static_cast<size_t>(index)].description;
    }
    return MakeString(description, out);
}

void KWSFileWindowImpl::SetFileTypeIndex(int32_t index)
{
    std::lock_guard lock(m_lock);
    m_typeIndex = index < 0 ? -1 : index;
}

int32_t KWSFileWindowImpl::GetFileTypeIndex()
{
    std::lock_guard lock(m_lock);
    return m_typeIndex;
}

int32_t KWSFileWindowImpl::AddFileTypeExtension(int32_t type, const char16_t* extension)
{
    std::lock_guard lock(m_lock);
    if (!InRange(m_types, type) || extension == nullptr) return -1;
    std::vector<std::u16string>& extensions = m_types[static_cast<size_t>(type)].extensions;
    extensions.emplace_back(extension);
    return static_cast<int32_t>(extensions.size() - 1);
}

void KWSFileWindowImpl::RemoveFileTypeExtension(int32_t type, int32_t extension)
{
    std::lock_guard lock(m_lock);
    if (!InRange(m_types, type)) return;
    std::vector<std::u16string>& extensions = m_types[static_cast<size_t>(type)].extensions;
    if (InRange(extensions, extension)) extensions.erase(extensions.begin() + extension);
}

uint32_t KWSFileWindowImpl::GetFileTypeExtensionCount(int32_t type)
{
    std::lock_guard lock(m_lock);
    return InRange(m_types, type) ? static_cast<uint32_t>(m_types[static_cast<size_t>(type)].extensions.size()) : 0;
}

bool KWSFileWindowImpl::GetFileTypeExtension(int32_t type, int32_t extension, KOSString** out)
{
    std::u16string text;
    {
        std::lock_guard lock(m_lock);
        if (!InRange(m_types, type)) return false;
        const std::vector<std::u16string>& extensions = m_types[static_cast<size_t>(type)].extensions;
        if (InRange(extensions, extension)) text = extensions[static_cast<size_t>(extension)];
    }
    return MakeString(text, out);
}

uint32_t KWSFileWindowImpl::RunModal(KWSWindow* owner)
{
    if (!KWSBeginDialogActivity()) return 0;
    const HWND ownerHandle = KWSDialogOwnerHandle(owner);
    const bool save = GetType() == KWS_TYPE_FILE_SAVE_DIALOG;
    std::u16string folder;
    KWS_FILE_FILTER filter;
    {
        std::lock_guard lock(m_lock);
        folder = m_folder;
        filter = BuildFilter(m_types, m_typeIndex, m_names.empty() ? std::u16string() : m_names.front());
    }
    m_defaultExtension = filter.defaultExtension;
    std::vector<char16_t> file(std::max(m_multiple ? kMultipleResultSize : kSingleResultSize, filter.fileName.size() + 1),
                               u'\0');
    std::copy(filter.fileName.begin(), filter.fileName.end(), file.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.hwndOwner = ownerHandle;
    ofn.lpstrFilter = filter.text.empty() ? nullptr : filter.text.c_str();
    ofn.nFilterIndex = filter.index;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = folder.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
    if (m_multiple) ofn.Flags |= OFN_ALLOWMULTISELECT;
    ofn.Flags |= save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST;
    ofn.lpstrDefExt = m_defaultExtension.c_str();
    ofn.lCustData = reinterpret_cast<LPARAM>(this);
    ofn.lpfnHook = &KWSFileWindowImpl::HookProc;

    uint32_t result = 0;
    if (save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn)) {
        const std::u16string first(file.data());
        const char16_t* second = file.data() + first.size() + 1;
        std::vector<std::u16string> names;
        if (m_multiple && second < file.data() + file.size() && *second != 0) {
            folder = first;
            for (const char16_t* p = second; p < file.data() + file.size() && *p != 0; p += names.back().size() + 1)
                names.emplace_back(p);
        } else {
            const size_t offset = std::min<size_t>(ofn.nFileOffset, first.size());
            folder = first.substr(0, offset);
            names.push_back(first.substr(offset));
        }
        SetFolder(folder.c_str());
        {
            std::lock_guard lock(m_lock);
            m_names = std::move(names);
            m_typeIndex = ofn.nFilterIndex == 0 ? -1 : static_cast<int32_t>(ofn.nFilterIndex) - 1;
        }
        result = 1;
    }
    KWSEndDialogActivity();
    KWSRedrawOwnerNow(ownerHandle);
    return result;
}

HWND KWSFileWindowImpl::NameField(HWND hook)
{
    const HWND dialog = kpl::GetParent(hook);
    const HWND combo = GetDlgItem(dialog, kNameCombo);
    return combo != nullptr ? combo : GetDlgItem(dialog, edt1);
}

// A save dialog's new type brings its first extension as the default one, and onto the typed
// name. A type without a first extension, or with "*", leaves no default extension and the name
// as it is; an empty name stays empty.
void KWSFileWindowImpl::OnTypeChange(HWND hook, OPENFILENAMEW& ofn)
{
    std::u16string extension;
    {
        std::lock_guard lock(m_lock);
        const int32_t type = static_cast<int32_t>(ofn.nFilterIndex) - 1;
        if (InRange(m_types, type) && !m_types[static_cast<size_t>(type)].extensions.empty())
            extension = m_types[static_cast<size_t>(type)].extensions.front();
    }
    if (extension.empty() || extension[0] == u'*') {
        m_defaultExtension.clear();
        ofn.lpstrDefExt = m_defaultExtension.c_str();
        return;
    }
    m_defaultExtension = extension;
    ofn.lpstrDefExt = m_defaultExtension.c_str();
    const HWND field = NameField(hook);
    const std::u16string name = WindowText(field);
    if (!name.empty()) SetWindowText(field, (KWSCutNameExtension(name) + u"." + extension).c_str());
}

// Every chosen name must have an extension as the core's file system reads it: with several
// files, each name after the folder.
bool KWSFileWindowImpl::Acceptable(const OPENFILENAMEW& ofn)
{
    KDKPtr<KOSFileSystem> files;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files.IsValid()) return true;
    const char16_t* end = ofn.lpstrFile + ofn.nMaxFile;
    std::vector<std::u16string> names;
    const std::u16string first(ofn.lpstrFile);
    const char16_t* p = ofn.lpstrFile + first.size() + 1;
    if ((ofn.Flags & OFN_ALLOWMULTISELECT) && p < end && *p != 0) {
        for (; p < end && *p != 0; p += names.back().size() + 1) names.emplace_back(p);
    } else {
        names.push_back(first);
    }
    for (const std::u16string& name : names) {
        KDKPtr<KOSString> extension;
        if (!files->GetExtension(name.c_str(), &extension) || !extension.IsValid() || extension->GetLength() == 0)
            return false;
    }
    return true;
}

UINT_PTR KWSFileWindowImpl::HookProc(HWND hook, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<KWSFileWindowImpl*>(reinterpret_cast<const OPENFILENAMEW*>(lParam)->lCustData);
        KWSOwnMenuMark = false;
        if (self != nullptr && self->Subclass(kpl::GetParent(hook))) {
            self->PlaceWindow(0x22);
            KWSRaiseWindowEvent(KWS_STATE_DIALOG_INITIALISED, static_cast<KWSWindow*>(self), self->GetCaster());
        }
        return 0;
    }
    if (message != WM_NOTIFY) return 0;
    auto* notice = reinterpret_cast<OFNOTIFYW*>(lParam);
    auto* self = reinterpret_cast<KWSFileWindowImpl*>(notice->lpOFN->lCustData);
    if (self == nullptr) return 0;
    if (notice->hdr.code == CDN_TYPECHANGE && self->GetType() == KWS_TYPE_FILE_SAVE_DIALOG) {
        self->OnTypeChange(hook, *notice->lpOFN);
    } else if (notice->hdr.code == CDN_FILEOK && !self->Acceptable(*notice->lpOFN)) {
        const HWND field = NameField(hook);
        SendMessage(field, EM_SETSEL, 0, -1);
        kpl::SetFocus(field);
        SetWindowLongPtr(hook, DWLP_MSGRESULT, 1);
        return 1;
    }
    return 0;
}

uint32_t KWSFileWindowImpl::PreTranslate(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_CLOSE:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_NOTIFY:
    case WM_COMMAND: return KWS_PRE_DEFAULT;
    default: return KWSWindowCoreImpl::PreTranslate(hwnd, message, wParam, lParam, result);
    }
}

bool KWSCreateFileWindow(uint32_t type, const char16_t* folder, const char16_t* firstName, uint32_t flags,
                         KWSFileWindow** out)
{
    *out = nullptr;
    KWSRunOnGuiThread([&] { *out = new KWSFileWindowImpl(type, folder, firstName, flags); });
    return *out != nullptr;
}
