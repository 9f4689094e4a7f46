// Markups: the markup program saves each finished page as a notebook file in the markups folder
// and tells the gallery ("IMPORT_MARKUPS"), which files it as a MARKUP item. A file titled by 32
// hexadecimal digits is a gallery markup that was opened for editing under its signature: its
// item takes the new content and keeps its name, folders and keywords. Any other title is the
// time the markup was made, "MM_DD_YYYY_hh_mm_ss".
#include <cstdio>

#include "KSAGalleryIds.h"
#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObject.h"
#include "kom/KOMTypes.h"
#include "kos/KOSApplication.h"
#include "kpl/text.h"

namespace {

KOS_DATETIME Now()
{
    KOS_DATETIME now{};
    if (KDKSystem.IsValid()) KDKSystem->GetLocalTime(&now);
    return now;
}

// The time of a markup's title; false when the title is not six numbers of a valid date.
bool MarkupTime(const std::u16string& title, KOS_DATETIME* time)
{
    short month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char rest = 0;
    const std::string text = kpl::ToUtf8(title);
    if (std::sscanf(text.c_str(), "%2hd_%2hd_%4hd_%2hd_%2hd_%2hd%c", &month, &day, &year, &hour, &minute, &second,
                    &rest) != 6)
        return false;
    *time = KOS_DATETIME{static_cast<uint16_t>(year), static_cast<uint16_t>(month), 0, static_cast<uint16_t>(day),
                         static_cast<uint16_t>(hour), static_cast<uint16_t>(minute), static_cast<uint16_t>(second), 0};
    return !FormatLocalTime(*time).empty();
}

std::vector<std::u16string> FilesOf(const std::u16string& folder, const char16_t* pattern)
{
    std::vector<std::u16string> names;
    KDKPtr<KOSFileSystem> fs = KSAFileSystem();
    KDKPtr<KOSList> files;
    KDKPtr<KOSEnumeration> each;
    if (!fs.IsValid() || folder.empty() || !fs->ChangeDirectoryPath(folder.c_str()) ||
        !fs->GetFiles(pattern, &files, 0) || !files.IsValid() || !files->GetEnumeration(&each))
        return names;
    while (each->HasMoreElements()) {
        KOSInterface* element = nullptr; // borrowed
        KDKPtr<KOSString> name;
        if (each->GetNextElement(&element) && element != nullptr &&
            element->QueryInterface(&IID_KOSString, reinterpret_cast<void**>(&name)) && name.IsValid())
            names.emplace_back(name->GetBuffer(), name->GetLength());
    }
    return names;
}

} // namespace

std::vector<std::u16string> KSAListFiles(const std::u16string& folder, const char16_t* pattern)
{
    return FilesOf(folder, pattern);
}

void KSAGalleryManager::ImportMarkups()
{
    for (const std::u16string& name : FilesOf(m_markupsFolder, u"*.ink")) {
        if (m_closing) return;
        const std::u16string path = m_markupsFolder + name;
        const std::u16string title = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
        KDKPtr<KOMObject> loaded;
        KDKPtr<KOMGroupObject> document;
        KOMObject* first = nullptr;
        if (!LoadContentFile(path, 0, &loaded) || !loaded.IsValid() || loaded->GetType() != KOM_TYPE_DOCUMENT ||
            !loaded->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&document)) ||
            document->GetChildCount() == 0 || !document->GetChild(0, &first) || first == nullptr)
            continue;
        KDKPtr<KOMObject> page;
        page.Attach(first);
        KDKPtr<KSAGalleryItem> item;
        if (!KSAGalleryItem::CreateFromObject(this, &item, page.Get(), KSA_CREATE_MARKUP, {}, m_dataFolder) ||
            !item.IsValid())
            continue;
        KSA_ITEM_SIGNATURE signature;
        KSAGalleryItem* edited = nullptr;
        if (title.size() == 32 && KSASignatureFromHex(title, &signature)) edited = FindSignature(signature);
        if (edited != nullptr) {
            KDKPtr<KSAGalleryItem> old(edited);
            item->MergeFrom(*old.Get(), true);
            RemoveItem(old.Get(), true, true);
        } else {
            KOS_DATETIME time{};
            if (title.size() == 32 || !MarkupTime(title, &time)) time = Now();
            item->SetName(FormatLocalTime(time));
            item->SetFolders({RootPath(KSA_ROOT_MARKUPS)});
        }
        if (AddItem(item.Get(), true) && item->Save()) {
            KDKPtr<KOSFileSystem> fs = KSAFileSystem();
            if (fs.IsValid()) fs->RemoveFile(path.c_str());
        }
    }
}

void KSAGalleryManager::ImportMarkupsCommand()
{
    // The import changes the item list, which a running job may be changing too.
    if (IsWorking()) {
        m_pendingMarkups = true;
        return;
    }
    ImportMarkups();
    SelectFolder(RootPath(KSA_ROOT_MARKUPS));
}

bool KSAGalleryManager::CanEditMarkup() const
{
    int32_t focus = -1;
    const std::vector<KDKPtr<KSAGalleryItem>> selection = SelectionOrEmpty(&focus);
    return selection.size() == 1 && selection[0]->GetKind() == KSA_ITEM_MARKUP &&
           !KSAFileExists(m_markupsFolder + KSASignatureToHex(selection[0]->GetSignature()) + u".ink");
}

void KSAGalleryManager::EditMarkupCommand()
{
    if (!CanEditMarkup()) return;
    int32_t focus = -1;
    const KDKPtr<KSAGalleryItem> item = SelectionOrEmpty(&focus)[0];
    const std::u16string target = m_markupsFolder + KSASignatureToHex(item->GetSignature()) + u".ink";
    if (!CopyFileByStream(item->GetContentPath(), target) || !KDKApplicationManager.IsValid()) return;
    KDKPtr<KOSApplication> markup, tools;
    KDKPtr<KOSApplicationInstance> instance;
    if (!KDKApplicationManager->GetApplication(MARKUP_APP_ID, &markup) || !markup.IsValid()) return;
    const std::u16string commandLine = u"\"" + target + u"\"";
    markup->Launch(commandLine.c_str(), &instance);
    instance.Release();
    if (KDKApplicationManager->GetApplication(TOOLS_APP_ID, &tools) && tools.IsValid())
        tools->Launch(nullptr, &instance);
}
