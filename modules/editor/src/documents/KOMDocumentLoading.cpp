// Opening a file into a document manager: the file-open window, the host's say, the load on the
// worker with its password retry and failure messages, and attaching or inserting the result.
#include <memory>
#include <system_error>

#include "KOMDocumentFiles.h"
#include "KOMDocumentManagerImpl.h"
#include "dialogs/KSAImportProgressWindow.h"
#include "dialogs/KSAModalDialogRun.h"
#include "KSARecoveryManagerImpl.h"
#include "KOMDocumentWindows.h"
#include "KOMEditorGlobals.h"
#include "KOMFileFilters.h"
#include "KOMFilePaths.h"
#include "KOMFileTypes.h"
#include "KOMHelperSupport.h"
#include "KOMMessageManagerImpl.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kos/KOSFileSystem.h"
#include "kpl/thread.h"

struct KOM_LOAD_REQUEST {
    KDKPtr<KOMDocumentManagerImpl> manager;
    std::u16string path;
    bool insert;
};

namespace {

constexpr char16_t kNative[] = u"ink";

std::vector<KDKPtr<KOMSerializer>> SerializersOf(KOSList* list)
{
    std::vector<KDKPtr<KOMSerializer>> out;
    KDKPtr<KOSEnumeration> items;
    if (list == nullptr || !list->GetEnumeration(&items)) return out;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        if (KDKPtr<KOMSerializer> serializer = KOMQuery<KOMSerializer>(item, IID_KOMSerializer); serializer.IsValid())
            out.push_back(serializer);
    }
    return out;
}

const char16_t* LoadFailureText(uint32_t code)
{
    switch (code) {
    case 3: return u"STR_LOAD_FAIL_FILE_NOT_FOUND";
    case 4: return u"STR_LOAD_FAIL_INVALID_FILE_FORMAT";
    case 5: return u"STR_LOAD_FAIL_NEWER_VERSION";
    case 8: return u"STR_LOAD_FAIL_APPLICATION_OPEN";
    case 10: return u"STR_LOAD_FAIL_PASSWORD_PROTECTED";
    default: return u"STR_LOAD_FAIL_GENERIC";
    }
}

} // namespace

KDKPtr<KOMSerializerManager> KOMDocumentManagerImpl::SerializerRegistry()
{
    if (KOMEditorModule().serializerManager.IsValid()) return KOMEditorModule().serializerManager;
    return KOMRootService<KOMSerializerManager>(IID_KOMSerializerManager);
}

std::u16string KOMDocumentManagerImpl::SerializerText(KOMSerializer* serializer,
                                                      bool (KOMSerializer::*get)(KOSString**))
{
    KDKPtr<KOSString> text;
    if (serializer == nullptr || !(serializer->*get)(&text)) return {};
    return KOMText(text.Get());
}

bool KOMDocumentManagerImpl::ViewAllowsImport()
{
    if (!m_activeView.IsValid()) return false;
    const uint32_t scope = m_activeView->GetEditActionScope(3);
    return scope == 1 || (scope == 2 && m_activeView->IsEditActionEnabled(12));
}

void KOMDocumentManagerImpl::OpenDocument(const char16_t* path, uint32_t mode, bool importing)
{
    if (!HostEnabled()) return;
    std::u16string chosen = KOMText(path);
    if (path == nullptr) {
        KDKPtr<KOSString> last;
        last.Attach(GetLastPath());
        KOMFileWindow window(false, last.IsValid() ? last->GetBuffer() : nullptr);
        KDKPtr<KOMSerializerManager> registry = SerializerRegistry();
        if (registry.IsValid()) {
            KDKPtr<KOSList> list;
            registry->GetSerializers(KOM_SERIALIZER_CAN_LOAD, 0, KOM_SERIALIZER_WHOLE_DOCUMENT, &list, 1);
            const std::vector<KDKPtr<KOMSerializer>> serializers = SerializersOf(list.Get());
            if (mode == 2) {
                std::vector<std::u16string> all;
                for (const auto& s : serializers) all.push_back(SerializerText(s.Get(), &KOMSerializer::GetExtension));
                KOMAddFileFilter(&window, nullptr, KOMResourceString(u"STR_ALL_FILES").c_str(), all, -1);
            }
            KDKPtr<KOMSerializer> native;
            registry->GetSerializer(kNative, &native);
            const int32_t nativeIndex =
                KOMAddFileFilter(&window, nullptr, SerializerText(native.Get(), &KOMSerializer::GetDescription).c_str(),
                                 {kNative}, -1);
            for (const auto& s : serializers) {
                const std::u16string extension = SerializerText(s.Get(), &KOMSerializer::GetExtension);
                if (extension == kNative) continue;
                KOMAddFileFilter(&window, nullptr, SerializerText(s.Get(), &KOMSerializer::GetDescription).c_str(),
                                 {extension}, -1);
            }
            if (mode == 1) window.SetFileTypeIndex(nativeIndex);
        }
        if (window.Run(m_hostWindow.Get()) != 0) chosen = window.ChosenPath();
    }
    if (chosen.empty()) return;

    uint32_t allowed = (m_flags & KOM_DM_OPEN) != 0 ? KOM_OPEN_REPLACE : 0;
    if ((m_flags & KOM_DM_INSERT_DOCUMENTS) != 0 && ViewAllowsImport() && (mode != 1 || importing))
        allowed |= KOM_OPEN_INSERT;
    uint32_t action = mode <= 1 ? allowed & KOM_OPEN_REPLACE : mode <= 4 ? allowed & KOM_OPEN_INSERT : 0;
    for (const auto& control : Controls())
        if (control->QueryHost(chosen.c_str(), mode, allowed, &action)) break;

    if (action == KOM_OPEN_REPLACE) {
        if (IsModified()) {
            const uint32_t answer = AskSave(false);
            if (answer == KOM_ASK_SAVE_CANCEL) return;
            if (answer == KOM_ASK_SAVE_SAVING) {
                if (m_pendingOpenPath.empty()) m_pendingOpenPath = chosen;
                return;
            }
        }
    } else if (action != KOM_OPEN_INSERT) {
        return;
    }
    auto* request = new (std::nothrow) KOM_LOAD_REQUEST{this, chosen, action == KOM_OPEN_INSERT};
    if (request == nullptr) return;
    auto entry = [](void* data) {
        std::unique_ptr<KOM_LOAD_REQUEST> held(static_cast<KOM_LOAD_REQUEST*>(data));
        held->manager->RunLoad(held->path, held->insert);
        return true;
    };
    m_loadStop = false;
    if (!m_eventManager->StartProcessing(entry, request, true)) delete request;
}

void KOMDocumentManagerImpl::RunLoad(const std::u16string& path, bool insert)
{
    WaitForReleases();
    for (const auto& control : Controls()) control->OnLoadBegin();
    // An import that can be stopped (through the printer: it takes a while) shows its window,
    // with Cancel, on the window thread while the worker imports; the worker ends it afterwards.
    struct Progress {
        KOMDocumentManagerImpl* manager;
        std::u16string name;
        std::unique_ptr<KSAImportProgressWindow> window;
        bool ended = false;
    } progress{this, path.substr(path.rfind(u'/') == std::u16string::npos ? 0 : path.rfind(u'/') + 1), {}, false};
    uint32_t progressCall = 0;
    m_importPages = 0;
    const bool showProgress = LoadCanBeStopped(path.c_str()) && m_eventManager.IsValid() &&
                              std::this_thread::get_id() != m_windowThread;
    if (showProgress) {
        auto show = [](void* data) {
            auto* p = static_cast<Progress*>(data);
            if (p->ended) return true;
            p->window = std::make_unique<KSAImportProgressWindow>(p->name, &p->manager->m_loadStop);
            p->manager->m_importWindow = p->window.get();
            p->manager->m_importShowing = true;
            p->window->SetPages(p->manager->m_importPages);
            p->window->Run(p->manager->m_hostWindow.Get());
            p->manager->m_importShowing = false;
            p->manager->m_importWindow = nullptr;
            p->window.reset();
            return true;
        };
        progressCall = KDKEventManager::PostCall(m_eventManager.Get(), show, &progress);
    }
    bool progressShown = showProgress;
    const auto endProgress = [&] {
        if (!progressShown) return;
        progressShown = false;
        OnWindowThread([&] {
            progress.ended = true;
            if (progress.window) progress.window->End();
        });
        m_eventManager->WaitForCall(progressCall);
    };
    std::u16string password;
    KDKPtr<KOMDocumentObject> document;
    for (;;) {
        const uint32_t code =
            LoadDocumentFile(path.c_str(), password.c_str(), m_listener.Get(), &document, &m_loadStop);
        if (code == 0) break;
        document.Release();
        if (m_loadStop) break;
        endProgress();  // the failure is told once the import's window has gone
        bool retry = false;
        OnWindowThread([&] { retry = ShowLoadFailure(code, password); });
        if (!retry) break;
    }
    endProgress();
    KSAWipeString(password);
    std::u16string loadedPath = path;
    KOMEditorState& state = KOMEditorModule();
    KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
    if (state.recoveryManager.IsValid() && state.recoveryManager->IsRecoveryFile(path.c_str())) {
        // The copy goes once it gave its document back, and only from the recovery folder (a file
        // elsewhere is not ours to delete). A copy that fails to load is asked about once: kept as
        // a notebook file beside it, or deleted; either way it is not offered again.
        KDKPtr<KOSFileSystem> files;
        if (KSAIsInRecoveryFolder(path) && KDKSystem.IsValid() && KDKSystem->GetFileSystem(&files)) {
            uint32_t attributes = 0;
            if (document.IsValid())
                files->RemoveFile(path.c_str());
            else if (files->GetAttributes(path.c_str(), &attributes))
                OnWindowThread([&] { SetAsideFailedCopy(files.Get(), path); });
        }
        loadedPath.clear();
    } else if ((m_flags & KOM_DM_RECENT_FILES) != 0 && IsNativeDocumentPath(path) && !insert &&
               messages.IsValid()) {
        if (!document.IsValid()) messages->RemoveRecentFile(path.c_str());
        else if (!m_openAsUntitled) messages->AddRecentFile(path.c_str());
    }
    if (document.IsValid()) {
        // The replaced document is freed neither on the window thread nor before the load's end:
        // freeing a large notebook takes a while.
        KDKPtr<KOMDocumentObject> replaced;
        OnWindowThread([&] {
            if (!insert) replaced = m_document;
            AttachLoadedDocument(document.Get(), loadedPath, insert);
        });
        ReleaseInBackground(replaced);
        if (m_openAsUntitled) {
            m_filePath.clear();
            for (const auto& control : Controls()) control->OnModifiedChanged(m_modified);
            m_openAsUntitled = false;
        }
        NotifyPageChanged();
        document.Release();
    }
    for (const auto& control : Controls()) control->OnLoadEnd();
    OnWindowThread([&] { FinishOperation(false, nullptr); });
}

void KOMDocumentManagerImpl::SetAsideFailedCopy(KOSFileSystem* files, const std::u16string& path)
{
    const size_t dot = path.rfind(u'.');
    const size_t slash = path.rfind(u'/');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return;
    const std::u16string kept = path.substr(0, dot) + u".ink";
    KDKString text;
    text.Format(KOMResourceString(u"STR_RECOVERY_LOAD_FAILED").c_str(), kept.c_str());
    if (KDKMessageBox(m_hostWindow.Get(), m_name.c_str(), text.GetBuffer(), 0x4000C) == 4)
        files->MoveFile(path.c_str(), kept.c_str());
    else
        files->RemoveFile(path.c_str());
}

void KOMDocumentManagerImpl::ReleaseInBackground(KDKPtr<KOMDocumentObject>& document)
{
    WaitForReleases();
    if (!document.IsValid()) return;
    // The thread gets the only reference this side holds: had it a copy of its own, the thread
    // could give its copy back first and leave the last release to the caller's thread.
    KOMDocumentObject* handed = document.Get();
    handed->AddRef();
    document.Release();
    m_releasing = true;
    try {
        m_releaser = std::thread([this, handed] {
            kpl::SetThreadPriority(kpl::GetCurrentThread(), kpl::THREAD_PRIORITY_BELOW_NORMAL);
            handed->Release();
            m_releasing = false;
        });
    } catch (const std::system_error&) {
        // Without a thread it is freed here.
        handed->Release();
        m_releasing = false;
    }
}

void KOMDocumentManagerImpl::WaitForReleases()
{
    if (m_releaser.joinable()) m_releaser.join();
}

bool KOMDocumentManagerImpl::ShowLoadFailure(uint32_t code, std::u16string& password)
{
    if (code == 7) {
        KSAPasswordWindow window;
        if (window.DoModal(m_hostWindow.Get()) != 1) return false;
        KOSString* typed = window.GetPassword();
        // The old password is written over first; the new one is copied in place, and its string
        // is written over before it goes.
        KSAWipeString(password);
        if (typed != nullptr) password.assign(typed->GetBuffer(), typed->GetLength());
        KSAReleaseSecret(typed);
        return true;
    }
    std::u16string text = KOMResourceString(LoadFailureText(code));
    if (code == 8 && KDKObjectFactory.IsValid()) {
        KDKString formatted;
        formatted.Format(text.c_str(), u"Word");
        text = formatted.GetBuffer();
    }
    KDKMessageBox(m_hostWindow.Get(), m_name.c_str(), text.c_str(), 0x80001);
    return false;
}

void KOMDocumentManagerImpl::AttachLoadedDocument(KOMDocumentObject* document, const std::u16string& path, bool insert)
{
    bool modified = false;
    // The loaded notebook's unconverted clips are converted here at once, without progress: the
    // notebook shows converted clips from the start and counts as changed.
    if (ConvertLoadedClips(document)) modified = true;
    if (!insert) {
        SetDocument(document, path.c_str());
        if (path.empty()) modified = true;
    } else if ((m_flags & KOM_DM_INSERT_DOCUMENTS) != 0 && m_activeView.IsValid() && ViewAllowsImport()) {
        m_activeView->InsertObject(document, 0);
        modified = true;
    }
    SetModified(modified);
    for (const auto& view : Views()) view->FitToWindow();
}

bool KOMDocumentManagerImpl::Load(const char16_t* path)
{
    if (path == nullptr) return false;
    uint32_t result = 1;
    KDKPtr<KOMSerializerManager> registry = SerializerRegistry();
    const std::u16string extension = KOMExtensionOf(path);
    KDKPtr<KOMSerializer> serializer;
    if (KDKSystem.IsValid() && registry.IsValid()) {
        if (!registry->GetSerializer(extension.c_str(), &serializer) || !serializer.IsValid()) {
            result = 2;
        } else {
            KDKPtr<KOSList> documents;
            if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(&documents)) {
                result = serializer->Load(documents.Get(), path, nullptr, m_listener.Get(), 1);
                KOSInterface* head = nullptr; // borrowed
                KDKPtr<KOMDocumentObject> document;
                if (result == 0 && documents->GetHead(&head))
                    document = KOMQuery<KOMDocumentObject>(head, IID_KOMDocumentObject);
                if (document.IsValid()) SetDocument(document.Get(), path);
                KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
                if ((m_flags & KOM_DM_RECENT_FILES) != 0 && IsNativeDocumentPath(path) && messages.IsValid()) {
                    if (!document.IsValid()) messages->RemoveRecentFile(path);
                    else if (!m_openAsUntitled) messages->AddRecentFile(path);
                }
            }
        }
    }
    if (result == 0) SetModified(false);
    return result == 0;
}

bool KOMDocumentManagerImpl::InsertFile()
{
    if (!HostEnabled() || m_eventManager->IsProcessing()) return true;
    KDKPtr<KOSString> last;
    last.Attach(GetLastPath());
    KOMFileWindow window(false, last.IsValid() ? last->GetBuffer() : nullptr);
    AddInsertFileFilters(&window);
    if (window.Run(m_hostWindow.Get()) == 0) return true;
    const std::u16string path = window.ChosenPath();
    const std::u16string extension = KOMExtensionOf(path.c_str());
    if (IsDocumentExtension(extension.c_str())) {
        OpenDocument(path.c_str(), 2, true);
        return true;
    }
    KDKPtr<KOMObject> object;
    object.Attach(LoadFileAsObject(path.c_str(), 0x100));
    if (object.IsValid()) {
        if (m_activeView.IsValid()) m_activeView->InsertObject(object.Get(), 0);
        return true;
    }
    if (IsMultimediaExtension(extension.c_str())) {
        KDKString text;
        text.Format(KOMResourceString(u"STR_INVALID_MULTIMEDIA_CLIP_MESSAGE").c_str(), extension.c_str());
        KDKMessageBox(m_hostWindow.Get(), KOMResourceString(u"STR_INVALID_CLIP_TITLE").c_str(), text.GetBuffer(),
                      0x40001);
    } else {
        KDKMessageBox(m_hostWindow.Get(), KOMResourceString(u"STR_INVALID_FILE_TITLE").c_str(),
                      KOMResourceString(u"STR_INVALID_FILE_MESSAGE").c_str(), 0x40001);
    }
    return true;
}
