// Saving a document manager's notebook: the file-save window, page-wise exports with their page
// selection, the save on the worker (or at once on the window thread while closing) with its
// failure messages and its word on texts it had to cut, and the question whether to save before
// changes are lost.
#include <memory>
#include <thread>

#include "KOMDocumentFiles.h"
#include "KOMDocumentManagerImpl.h"
#include "KOMDocumentWindows.h"
#include "KOMEditorGlobals.h"
#include "KOMFilePaths.h"
#include "KOMHelperSupport.h"
#include "KOMMessageManagerImpl.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kws/KWSMessageWindow.h"
#include "kws/KWSWindowFactory.h"

struct KOM_SAVE_REQUEST {
    KDKPtr<KOMDocumentManagerImpl> manager;
    KDKPtr<KOMSerializer> serializer;
    KDKPtr<KOSList> objects;
    std::u16string path;
    int32_t width;
    int32_t height;
    std::u16string templateFolder; // empty: none
    uint32_t result = 1;
};

namespace {

bool IsShuttingDown() { return KDKSystem.IsValid() && KDKSystem->IsShuttingDown(); }

// The web-page exporter's templates: "html/default" in the install folder.
std::u16string TemplateFolder()
{
    KDKPtr<KOSFileSystem> files;
    KDKPtr<KOSString> full;
    if (!KDKSystem.IsValid() || !KDKSystem->GetFileSystem(&files) || !files->ChangeDirectory(KOS_FOLDER_BASE) ||
        !files->ChangeDirectoryPath(u"html") || !files->GetFullPath(u"default", &full))
        return {};
    return KOMText(full.Get());
}

} // namespace

bool KOMDocumentManagerImpl::SaveDocumentAs(bool askForPath, bool onWindowThread)
{
    // Nothing is saved while a modal window of the host is open, and the caller is told so.
    if (!HostEnabled()) return false;
    KDKPtr<KOMView> active = m_activeView;
    SetActiveView(nullptr);
    SetActiveView(active.Get());
    BeginBusy();
    bool handedOver = false;
    bool saved = false;
    std::u16string path = m_filePath;
    KDKPtr<KOMSerializerManager> registry = SerializerRegistry();
    if (path.empty() || askForPath) {
        KDKPtr<KOSString> last;
        last.Attach(GetLastPath());
        KOMFileWindow window(true, last.IsValid() ? last->GetBuffer() : nullptr);
        if (registry.IsValid()) {
            KDKPtr<KOSList> list;
            registry->GetSerializers(KOM_SERIALIZER_CAN_SAVE, 0,
                                     KOM_SERIALIZER_PAGE_SELECTION | KOM_SERIALIZER_WHOLE_DOCUMENT, &list, 1);
            KDKPtr<KOSEnumeration> items;
            if (list.IsValid() && list->GetEnumeration(&items)) {
                while (items->HasMoreElements()) {
                    KOSInterface* item = nullptr; // borrowed
                    if (!items->GetNextElement(&item)) break;
                    KDKPtr<KOMSerializer> serializer = KOMQuery<KOMSerializer>(item, IID_KOMSerializer);
                    const std::u16string extension = SerializerText(serializer.Get(), &KOMSerializer::GetExtension);
                    const int32_t index =
                        window.AddFileType(nullptr, SerializerText(serializer.Get(), &KOMSerializer::GetDescription).c_str());
                    window.AddFileTypeExtension(index, extension.c_str());
                    if (extension == u"ink") window.SetFileTypeIndex(index);
                }
            }
        }
        if (path.empty()) path = KOMResourceString(u"STR_UNTITLED");
        window.SetFileName(path.c_str());
        m_hostWindow->BringToForeground();
        path = window.Run(m_hostWindow.Get()) != 0 ? window.ChosenPath() : std::u16string();
    }
    if (!path.empty() && registry.IsValid()) {
        const std::u16string extension = KOMExtensionOf(path.c_str());
        if (extension == u"html") {
            // Web pages name their files after the page file; "#" would end a link, so it
            // becomes "_" in the file's own name (never in the folders above it).
            const size_t name = path.rfind(KOMPathSeparator());
            for (size_t i = name == std::u16string::npos ? 0 : name + 1; i < path.size(); ++i)
                if (path[i] == u'#') path[i] = u'_';
        }
        KDKPtr<KOMSerializer> serializer;
        registry->GetSerializer(extension.c_str(), &serializer);
        if (serializer.IsValid()) {
            const bool pagesWanted = (serializer->GetModeFlags(2) & KOM_SERIALIZER_PAGE_SELECTION) != 0;
            KDKPtr<KOSList> objects;
            if (!pagesWanted && KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(&objects))
                objects->AddTail(m_document.Get());
            const uint32_t caps = serializer->GetCapabilities();
            const bool sizeWanted = (caps & KOM_SERIALIZER_ASK_SIZE) != 0;
            const bool templateWanted = (caps & KOM_SERIALIZER_ASK_TEMPLATE) != 0;
            float width = 0, height = 0;
            std::u16string templateFolder;
            if (pagesWanted || sizeWanted) {
                KSAPageSelectionWindow pages(m_document.Get(), pagesWanted, sizeWanted);
                if (pages.DoModal(m_hostWindow.Get()) == 1) {
                    pages.GetObjects(&objects);
                    if (sizeWanted) pages.GetSize(&width, &height);
                }
            }
            if (templateWanted && extension == u"html") templateFolder = TemplateFolder();
            const bool ready = objects.IsValid() && objects->GetCount() != 0 &&
                               (!sizeWanted || (width != -1 && height != -1)) &&
                               (!templateWanted || !templateFolder.empty());
            if (ready) {
                auto* request = new (std::nothrow)
                    KOM_SAVE_REQUEST{this, serializer, objects, path, static_cast<int32_t>(width),
                                     static_cast<int32_t>(height), templateFolder};
                if (request != nullptr && onWindowThread) {
                    std::unique_ptr<KOM_SAVE_REQUEST> held(request);
                    RunSave(*held);
                    handedOver = true;
                    saved = held->result == 0 || held->result == 6;
                } else if (request != nullptr) {
                    auto entry = [](void* data) {
                        std::unique_ptr<KOM_SAVE_REQUEST> held(static_cast<KOM_SAVE_REQUEST*>(data));
                        held->manager->RunSave(*held);
                        return true;
                    };
                    handedOver = m_eventManager->StartProcessing(entry, request, true);
                    if (!handedOver) delete request;
                    saved = handedOver;
                }
            }
        }
    }
    if (!handedOver) {
        EndBusy();
        CloseIfPending();
    }
    return saved;
}

void KOMDocumentManagerImpl::RunSave(const KOM_SAVE_REQUEST& request)
{
    for (const auto& control : Controls()) control->OnSaveBegin();
    m_eventManager->AdjustHoldCount(false);
    const bool onWindowThread = std::this_thread::get_id() == m_windowThread;
    if (onWindowThread) m_savingOnWindowThread = true;
    m_saveTextsCut = 0;
    const uint32_t code =
        SaveObjectsWithSerializer(request.serializer.Get(), request.objects.Get(), request.path.c_str(),
                                  static_cast<uint32_t>(request.width), static_cast<uint32_t>(request.height),
                                  request.templateFolder.empty() ? nullptr : request.templateFolder.c_str(),
                                  m_listener.Get());
    if (onWindowThread) m_savingOnWindowThread = false;
    m_eventManager->AdjustHoldCount(true);
    const_cast<KOM_SAVE_REQUEST&>(request).result = code;
    const uint32_t textsCut = m_saveTextsCut.exchange(0);
    if (code == 0) {
        OnWindowThread([&] {
            SetSavedFilePath(request.path);
            ShowSaveChanges(request.path, textsCut);
        });
    } else if (code != 6) {
        OnWindowThread([&] { ShowSaveFailure(request.path, code); });
    }
    for (const auto& control : Controls()) control->OnSaveEnd();
    std::u16string next;
    OnWindowThread([&] { FinishOperation(true, &next); });
    if (!next.empty()) RunLoad(next, false);
}

void KOMDocumentManagerImpl::SetSavedFilePath(const std::u16string& path)
{
    if (!IsNativeDocumentPath(path)) return;
    m_filePath = path;
    SetModified(false);
    if (KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
        messages.IsValid() && (m_flags & KOM_DM_RECENT_FILES) != 0)
        messages->AddRecentFile(path.c_str());
}

void KOMDocumentManagerImpl::ShowSaveFailure(const std::u16string& path, uint32_t code)
{
    if (code == 6) return;
    const char16_t* why = code == KOM_SAVE_TOO_LARGE          ? u"STR_SAVE_FAIL_TOO_LARGE"
                          : IsReadOnlyFile(path.c_str()) ? u"STR_SAVE_FAIL_READ_ONLY"
                                                         : u"STR_SAVE_FAIL_GENERIC";
    KDKString text;
    text.Format(KOMResourceString(why).c_str(), path.c_str());
    KDKMessageBox(m_hostWindow.Get(), m_name.c_str(), text.GetBuffer(), KWS_MESSAGE_ERROR | KWS_MESSAGE_OK);
}

void KOMDocumentManagerImpl::ShowSaveChanges(const std::u16string& path, uint32_t textsCut)
{
    if (textsCut == 0) return;
    KDKString text;
    text.Format(KOMResourceString(u"STR_SAVE_TEXTS_CUT").c_str(), path.c_str(), textsCut);
    KDKMessageBox(m_hostWindow.Get(), m_name.c_str(), text.GetBuffer(), KWS_MESSAGE_WARNING | KWS_MESSAGE_OK);
}

bool KOMDocumentManagerImpl::IsReadOnlyFile(const char16_t* path)
{
    const std::u16string target = path != nullptr ? std::u16string(path) : m_filePath;
    if (target.empty()) return false;
    KDKPtr<KOSFileSystem> files;
    uint32_t attributes = 0;
    return KDKSystem.IsValid() && KDKSystem->GetFileSystem(&files) &&
           files->GetAttributes(target.c_str(), &attributes) && (attributes & KOS_FILE_READONLY) != 0;
}

uint32_t KOMDocumentManagerImpl::AskSave(bool closing)
{
    if (IsBusy() && !IsShuttingDown()) return KOM_ASK_SAVE_SAVING;
    BeginBusy();
    uint32_t answer = KOM_ASK_SAVE_GO_ON;
    if (!HostEnabled()) {
        answer = KOM_ASK_SAVE_CANCEL;
    } else if ((m_flags & KOM_DM_NO_ASK_SAVE) == 0 && IsModified()) {
        for (;;) {
            if (!m_hostWindow->IsActive()) m_hostWindow->BringToForeground();
            uint32_t style = KWS_MESSAGE_YES | KWS_MESSAGE_NO;
            if (!IsShuttingDown()) style |= KWS_MESSAGE_CANCEL;
            KDKPtr<KWSMessageWindow> box;
            uint32_t pressed = KWS_MESSAGE_CANCEL;
            if (KDKWindowFactory.IsValid() &&
                KDKWindowFactory->CreateMessageWindow(m_name.c_str(),
                                                      KOMResourceString(u"STR_ASK_SAVE_DOCUMENT").c_str(), style,
                                                      &box) &&
                box.IsValid()) {
                m_hostWindow->BringToForeground();
                pressed = box->DoModal(m_hostWindow.Get());
            }
            if (pressed == KWS_MESSAGE_YES) {
                if (SaveDocumentAs(IsReadOnlyFile(nullptr), closing)) {
                    answer = KOM_ASK_SAVE_SAVING;
                    break;
                }
                continue;
            }
            answer = pressed == KWS_MESSAGE_NO ? KOM_ASK_SAVE_GO_ON : KOM_ASK_SAVE_CANCEL;
            break;
        }
    }
    EndBusy();
    CloseIfPending();
    return answer;
}

bool KOMDocumentManagerImpl::Save(const char16_t* path)
{
    const std::u16string target = path != nullptr ? std::u16string(path) : m_filePath;
    uint32_t result = 1;
    KDKPtr<KOMSerializerManager> registry = SerializerRegistry();
    KDKPtr<KOMSerializer> serializer;
    if (registry.IsValid() && !target.empty()) {
        if (!registry->GetSerializer(KOMExtensionOf(target.c_str()).c_str(), &serializer) || !serializer.IsValid()) {
            result = 2;
        } else {
            KDKPtr<KOSList> objects;
            if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(&objects)) {
                objects->AddTail(m_document.Get());
                result = serializer->Save(objects.Get(), target.c_str(), 0, 0, nullptr, m_listener.Get(), 1);
            }
        }
    }
    if (result == 0) {
        if (target != m_filePath) {
            m_filePath = target;
            SetModified(true);
        }
        SetModified(false);
    }
    return result == 0;
}
