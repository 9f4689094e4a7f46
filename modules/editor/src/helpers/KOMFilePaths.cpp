#include "KOMFilePaths.h"

#include <random>

#include "KOMHelperSupport.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKPtr.h"
#include "kws/KWSWindowFactory.h"
#include "kpl/error.h"
#include "kpl/files.h"

namespace {

constexpr char16_t kNotebookKey[] = u"Notebook";
constexpr char16_t kLastPathValue[] = u"Last Path";

KOSString* NewString(const std::u16string& text)
{
    KOSString* out = nullptr;
    KOMMakeString(text, &out);
    return out;
}

std::u16string Replaced(std::u16string text, char16_t from, char16_t to)
{
    if (from != to)
        for (char16_t& c : text)
            if (c == from) c = to;
    return text;
}

} // namespace

std::u16string KOMToForwardSlashes(std::u16string path) { return Replaced(std::move(path), KOMPathSeparator(), u'/'); }

std::u16string KOMFromForwardSlashes(std::u16string path) { return Replaced(std::move(path), u'/', KOMPathSeparator()); }

std::u16string KOMFolderOf(const std::u16string& path)
{
    const size_t at = path.rfind(KOMPathSeparator());
    return at == std::u16string::npos ? std::u16string() : path.substr(0, at);
}

std::u16string KOMFileNameOf(const std::u16string& path)
{
    const size_t at = path.rfind(KOMPathSeparator());
    return at == std::u16string::npos ? std::u16string() : path.substr(at + 1);
}

KOSString* GetFileName(const char16_t* path) { return NewString(KOMFileNameOf(KOMText(path))); }

KOSString* GetFolderPath(const char16_t* path) { return NewString(KOMFolderOf(KOMText(path))); }

bool ToForwardSlashes(const char16_t* path, KOSString** out) { return KOMMakeString(KOMToForwardSlashes(KOMText(path)), out); }

bool FromForwardSlashes(const char16_t* path, KOSString** out)
{
    return KOMMakeString(KOMFromForwardSlashes(KOMText(path)), out);
}

bool MakeRandomName(KOSFileSystem* fileSystem, KOSString** out)
{
    *out = nullptr;
    if (fileSystem == nullptr) return false;
    // A fresh source per call: names drawn in the same second by two calls or two processes
    // differ, and a folder is ours only when this call made it (CreateDirectory of the file
    // system object accepts an existing folder).
    std::random_device source;
    std::uniform_int_distribution<int> pick(0, 35);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::u16string name;
        for (int i = 0; i < 8; ++i) {
            const int r = pick(source);
            name.push_back(r < 10 ? static_cast<char16_t>(u'0' + r) : static_cast<char16_t>(u'A' + r - 10));
        }
        KDKPtr<KOSString> full;
        if (!fileSystem->GetFullPath(name.c_str(), &full) || !full.IsValid()) return false;
        if (!kpl::CreateDirectory(KOMText(full.Get()))) {
            if (kpl::GetLastError() == kpl::ERROR_ALREADY_EXISTS) continue;
            return false;
        }
        if (!fileSystem->ChangeDirectoryPath(name.c_str())) return false;
        return KOMMakeString(name, out);
    }
    return false;
}

void SaveLastPath(const char16_t* folder)
{
    KDKPtr<KOSRegistry> registry;
    if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry) || !registry.IsValid())
        return;
    const bool open = (registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"") ||
                       registry->Create(KOS_REGISTRY_SECTION_APPLICATIONS, u"")) &&
                      (registry->OpenChild(kNotebookKey) || registry->CreateChild(kNotebookKey));
    if (open) {
        if (folder != nullptr) {
            const std::u16string text = KOMText(folder);
            KDKPtr<KOSData> value;
            if (KDKObjectFactory->CreateData(text.c_str(), static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)),
                                             false, &value))
                registry->SetValue(kLastPathValue, value.Get());
        } else {
            registry->RemoveValue(kLastPathValue);
        }
    }
    registry->Close();
}

KOSString* GetLastPath()
{
    std::u16string folder;
    bool found = false;
    {
        KDKPtr<KOSRegistry> registry;
        if (!KDKSystem.IsValid() || !KDKSystem->GetRegistry(KOS_REGISTRY_ROOT_USER, &registry) || !registry.IsValid())
            return nullptr;
        if (registry->Open(KOS_REGISTRY_SECTION_APPLICATIONS, u"") && registry->OpenChild(kNotebookKey)) {
            KDKPtr<KOSObject> value;
            KDKPtr<KOSData> data;
            if (registry->GetValue(kLastPathValue, &value) &&
                (data = KOMQuery<KOSData>(value.Get(), IID_KOSData)).IsValid()) {
                const auto* units = static_cast<const char16_t*>(data->GetBuffer());
                const size_t count = data->GetSize() / sizeof(char16_t);
                if (units != nullptr) folder.assign(units, count);
                // The stored text carries its terminating zero; the text ends at the first one.
                if (const size_t zero = folder.find(u'\0'); zero != std::u16string::npos) folder.resize(zero);
                found = true;
            }
        }
        registry->Close();
    }
    if (!found) return nullptr;
    KDKPtr<KOSFileSystem> fileSystem;
    if (!KDKSystem->GetFileSystem(&fileSystem) || !fileSystem.IsValid() ||
        !fileSystem->ChangeDirectoryPath(folder.c_str())) {
        SaveLastPath(nullptr);
        return nullptr;
    }
    return NewString(folder);
}

uint32_t RunFileDialogWith(const KOMFileDialogRunner& run)
{
    std::u16string folder;
    const uint32_t result = run ? run(folder) : 0;
    if (result != 0) SaveLastPath(folder.empty() ? nullptr : folder.c_str());
    return result;
}

namespace {

KWSFileWindow* MakeFileWindow(bool save, uint32_t style)
{
    if (!KDKWindowFactory.IsValid()) return nullptr;
    KDKPtr<KOSString> last;
    last.Attach(GetLastPath());
    const char16_t* folder = last.IsValid() ? last->GetBuffer() : nullptr;
    KWSFileWindow* window = nullptr;
    const bool made = save ? KDKWindowFactory->CreateFileSaveWindow(folder, nullptr, &window)
                           : KDKWindowFactory->CreateFileOpenWindow(folder, style, &window);
    return made ? window : nullptr;
}

} // namespace

KWSFileWindow* CreateOpenFileWindow(uint32_t style) { return MakeFileWindow(false, style); }

KWSFileWindow* CreateSaveFileWindow(uint32_t style) { return MakeFileWindow(true, style); }

uint32_t RunFileDialog(KWSFileWindow* dialog, KWSWindow* owner)
{
    if (dialog == nullptr) return 0;
    return RunFileDialogWith([&](std::u16string& folder) -> uint32_t {
        const uint32_t result = dialog->DoModal(owner);
        KDKPtr<KOSString> chosen;
        if (result != 0 && dialog->GetFolder(&chosen) && chosen.IsValid() && chosen->GetBuffer() != nullptr)
            folder = chosen->GetBuffer();
        return result;
    });
}
