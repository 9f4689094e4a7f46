#include "KOMDocumentManagerImpl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "KOMDocumentFiles.h"
#include "KOMDocumentWindows.h"
#include "KOMFileFilters.h"
#include "KOMEditorGlobals.h"
#include "KOMFilePaths.h"
#include "KOMGeometryHelpers.h"
#include "KOMHandOut.h"
#include "KOMHelperSupport.h"
#include "KOMMessageManagerImpl.h"
#include "KOMPageQueries.h"
#include "kcs/KCSDevice.h"
#include "kdk/KDKInteractiveDeclarations.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

// The page navigation commands, refreshed whenever the current page or the page count changes.
constexpr uint32_t kPageCommands[] = {KOM_COMMAND_PAGE_FORWARD, KOM_COMMAND_PAGE_BACK, KOM_COMMAND_PAGE_HOME,
                                      KOM_COMMAND_PAGE_END};

// Every command a host shows, in the order their states are sent after the active view changes.
constexpr uint32_t kAllCommands[] = {
    0,      1,      2,      3,      4,      0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x2000,
    0x2001, 0x2002, 0x2003, 0x2004, 0x3000, 0x3001, 0x3002, 0x3003, 0x4000, 0x4001, 0x4002, 0x4003, 0x5001,
    0x5002, 0x5003, 0x6001, 0x6002, 0x6003, 0x6004, 0x6005, 0x6006, 0xE000, 0xE001, 0xE002, 0x7000, 0x7001,
    0x8000, 0x8001, 0x8002, 0x8003, 0x9000, 0x9001, 0x9002, 0x9003, 0x9004, 0xC000, 0xC001, 0xC002, 0xC003,
    0xC004, 0xC005, 0xA000, 0xB000, 0xD000, 0x80000000, 0x80000001, 0x80000002, 0x80000003, 0x80001000,
    0x80001001, 0x80001002, 0x80001003};
static_assert(std::size(kAllCommands) == 65);

bool HandOut(const std::u16string& text, KOSString** out) { return KOMMakeString(text, out); }

template <class T>
bool HandOut(const KDKPtr<T>& object, T** out)
{
    return KOMHandOut(object, out);
}

} // namespace

KOMDocumentManagerImpl* KOMDocumentManagerImpl::Create(const char16_t* name, KWSWindow* hostWindow, uint32_t flags)
{
    if (hostWindow == nullptr) return nullptr;
    auto* manager = new (std::nothrow) KOMDocumentManagerImpl(name, hostWindow, flags);
    if (manager != nullptr && !manager->Construct()) {
        manager->Release();
        return nullptr;
    }
    return manager;
}

KOMDocumentManagerImpl::KOMDocumentManagerImpl(const char16_t* name, KWSWindow* hostWindow, uint32_t flags)
    : m_name(KOMText(name)), m_flags(flags), m_windowThread(std::this_thread::get_id())
{
    if (KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get()) {
        m_snapToGrid = settings->GetSnapToGrid();
        m_snapToAngle = settings->GetSnapToAngle();
        m_displayGrid = settings->GetDisplayGrid();
        m_gridSpacing = settings->GetGridSpacing();
    }
    m_hostWindow = hostWindow;
}

bool KOMDocumentManagerImpl::Construct()
{
    if (!KDKEventFactory.IsValid() || !KDKEventFactory->CreateEventListener(this, false, &m_listener)) return false;
    KDKPtr<KOMDocumentObject> blank;
    if (CreateBlankDocument(&blank)) SetDocument(blank.Get(), nullptr);
    if ((m_flags & KOM_DM_SCREEN_CAPTURE) != 0) {
        m_screenCaptureWindow.Attach(new (std::nothrow) KSAScreenCaptureWindow());
        if (m_screenCaptureWindow.IsValid()) m_screenCaptureWindow->AddListener(m_listener.Get());
    }
    m_hostWindow->AddListener(m_listener.Get());
    if (KDKSystem.IsValid()) KDKSystem->AddListener(m_listener.Get());
    m_eventManager.Attach(new (std::nothrow) KDKEventManager(m_hostWindow.Get(), m_listener.Get()));
    if (!m_eventManager.IsValid()) return false;
    if (KDKWindowSystem.IsValid()) m_conversionCommandId = KDKWindowSystem->AllocateCommandID();
    KOMEditorState& state = KOMEditorModule();
    KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
    KDKPtr<KOSEventSource> source;
    if (messages.IsValid() && messages->GetEventSource(&source))
        m_eventManager->Attach(source.Get());
    if (!state.deviceManager.IsValid()) m_flags &= ~KOM_DM_DEVICES;
    if ((m_flags & KOM_DM_DEVICES) != 0) {
        source.Release();
        if (state.deviceManager->GetEventSource(&source)) m_eventManager->Attach(source.Get());
        // The device module's notices and interactive mode's state changes (both optional).
        if (auto devices = KOMRootService<KCSDeviceManager>(IID_KCSDeviceManager);
            devices.IsValid() && devices->GetEventSource(&m_deviceListSource) && m_deviceListSource.IsValid())
            m_eventManager->Attach(m_deviceListSource.Get());
        if (auto interactive = KOMRootService<KISManager>(IID_KISManager);
            interactive.IsValid() && interactive->GetEventSource(&m_interactiveSource) && m_interactiveSource.IsValid())
            m_eventManager->Attach(m_interactiveSource.Get());
    }
    source.Release();
    if (state.editorTools.IsValid() && state.editorTools->GetEventSource(&source)) m_eventManager->Attach(source.Get());
    if (messages.IsValid()) {
        KDKPtr<KOSList> files;
        if (KDKObjectFactory.IsValid() && KDKObjectFactory->CreateList(&files)) {
            messages->GetRecentFiles(files.Get());
            for (const std::u16string& path : KOMStringsOf(files.Get())) m_recentFiles.push_back(path);
        }
    }
    return true;
}

KOMDocumentManagerImpl::~KOMDocumentManagerImpl()
{
    KOMEditorState& state = KOMEditorModule();
    KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
    if (messages.IsValid()) messages->RemoveDocument(this);
    if (m_screenCaptureWindow.IsValid() && m_listener.IsValid()) m_screenCaptureWindow->RemoveListener(m_listener.Get());
    m_screenCaptureWindow.Release();
    KDKPtr<KOSEventSource> source;
    if (m_eventManager.IsValid()) {
        if (messages.IsValid() && messages->GetEventSource(&source)) m_eventManager->Detach(source.Get());
        source.Release();
        if (state.editorTools.IsValid() && state.editorTools->GetEventSource(&source))
            m_eventManager->Detach(source.Get());
        source.Release();
        if ((m_flags & KOM_DM_DEVICES) != 0 && state.deviceManager.IsValid() &&
            state.deviceManager->GetEventSource(&source))
            m_eventManager->Detach(source.Get());
        if (m_deviceListSource.IsValid()) m_eventManager->Detach(m_deviceListSource.Get());
        if (m_interactiveSource.IsValid()) m_eventManager->Detach(m_interactiveSource.Get());
    }
    m_deviceListSource.Release();
    m_interactiveSource.Release();
    if (KDKWindowSystem.IsValid() && m_conversionCommandId != 0xFFFF) KDKWindowSystem->FreeCommandID(m_conversionCommandId);
    m_conversionCommandId = 0xFFFF;
    ConnectDevice(nullptr);
    if (m_listener.IsValid()) {
        if (KDKSystem.IsValid()) KDKSystem->RemoveListener(m_listener.Get());
        if (m_hostWindow.IsValid()) m_hostWindow->RemoveListener(m_listener.Get());
    }
    SetActiveView(nullptr);
    SetDocument(nullptr, nullptr);
    WaitForReleases();
    m_eventManager.Release();
    // A view released here may call RemoveView from its destructor: the lists are emptied before
    // their entries go, so that call finds nothing to change.
    std::vector<KDKPtr<KOMView>> views;
    views.swap(m_views);
    views.clear();
    auto controls = std::move(m_controls);
    m_controls.clear();
    controls.clear();
    m_viewGraphics.clear();
    m_listener.Release();
}

bool KOMDocumentManagerImpl::QueryInterface(const GUID* id, void** out)
{
    return Answer(this, id, out, IID_KOSInterface);
}

void KOMDocumentManagerImpl::OnWindowThread(const std::function<void()>& call)
{
    if (std::this_thread::get_id() == m_windowThread || !m_eventManager.IsValid()) return call();
    auto run = [](void* data) {
        (*static_cast<const std::function<void()>*>(data))();
        return true;
    };
    m_eventManager->WaitForCall(
        KDKEventManager::PostCall(m_eventManager.Get(), run, const_cast<std::function<void()>*>(&call)));
}

bool KOMDocumentManagerImpl::GetName(KOSString** out) { return HandOut(m_name, out); }

void KOMDocumentManagerImpl::Start(const char16_t* path, uint32_t startFlags, const KOM_DEVICE_KEY* device)
{
    KSARecoveryManager* recovery = KOMEditorModule().recoveryManager.Get();
    const bool recoveryCopy = path != nullptr && recovery != nullptr && recovery->IsRecoveryFile(path);
    if (!recoveryCopy && (m_flags & KOM_DM_RECOVERY) != 0 && recovery != nullptr) recovery->OfferRecovery(this);
    if ((startFlags & 2) != 0) m_openAsUntitled = true;
    if (path != nullptr) Open(path, 0);
    KOMSettingsManager* settings = KOMEditorModule().settingsManager.Get();
    m_connectOnStart = (settings != nullptr && settings->GetConnectOnNew()) || (startFlags & 1) != 0;
    if (m_connectOnStart && device != nullptr) m_requestedDevice = *device;
    RefreshDevices();
}

bool KOMDocumentManagerImpl::GetFilePath(KOSString** out)
{
    *out = nullptr;
    return !m_filePath.empty() && HandOut(m_filePath, out);
}

bool KOMDocumentManagerImpl::GetFileFolder(KOSString** out)
{
    *out = nullptr;
    return !m_filePath.empty() && HandOut(KOMFolderOf(m_filePath), out);
}

bool KOMDocumentManagerImpl::GetFileTitle(KOSString** out)
{
    *out = nullptr;
    return !m_filePath.empty() && HandOut(KOMFileNameOf(m_filePath), out);
}

bool KOMDocumentManagerImpl::GetDocument(KOMDocumentObject** out) { return HandOut(m_document, out); }
bool KOMDocumentManagerImpl::GetPageTemplate(KOMPageObject** out) { return HandOut(m_pageTemplate, out); }
bool KOMDocumentManagerImpl::GetHostWindow(KWSWindow** out) { return HandOut(m_hostWindow, out); }
bool KOMDocumentManagerImpl::GetActiveView(KOMView** out) { return HandOut(m_activeView, out); }

bool KOMDocumentManagerImpl::GetViewGraphics(KOMView* view, KGSGraphics** out)
{
    *out = nullptr;
    if (view == nullptr) return false;
    CachedGraphics& entry = m_viewGraphics[view];
    if (!entry.graphics.IsValid()) {
        float width = 0, height = 0;
        KDKPtr<KWSWindow> window;
        if (view->GetWindow(&window) && window.IsValid()) window->GetClientSize(&width, &height);
        KDKPtr<KGSGraphicsFactory> factory = KOMRootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
        KDKPtr<KGSOffScreenGraphics> graphics;
        if (factory.IsValid() &&
            factory->CreateOffScreenGraphics(static_cast<uint32_t>(std::lround(std::max(width, 0.0f))),
                                             static_cast<uint32_t>(std::lround(std::max(height, 0.0f))), &graphics))
            entry.graphics = graphics.Get();
        entry.dirty = true;
    }
    return HandOut(entry.graphics, out);
}

bool KOMDocumentManagerImpl::HasViewGraphics(KOMView* view)
{
    const auto it = m_viewGraphics.find(view);
    return it != m_viewGraphics.end() && it->second.graphics.IsValid();
}

void KOMDocumentManagerImpl::RemoveViewGraphics(KOMView* view) { m_viewGraphics.erase(view); }

bool KOMDocumentManagerImpl::TakeViewGraphicsDirty(KOMView* view)
{
    const auto it = m_viewGraphics.find(view);
    if (it == m_viewGraphics.end()) return true;
    const bool dirty = it->second.dirty;
    it->second.dirty = false;
    return dirty;
}

void KOMDocumentManagerImpl::AddView(KOMView* view)
{
    if (view == nullptr) return;
    for (const auto& v : m_views)
        if (v.Get() == view) return;
    m_views.emplace_back(view);
    view->SetDocument(m_document.Get());
}

void KOMDocumentManagerImpl::RemoveView(KOMView* view)
{
    const auto it = std::find_if(m_views.begin(), m_views.end(), [&](const auto& v) { return v.Get() == view; });
    if (it == m_views.end()) return;
    KDKPtr<KOMView> held = *it;
    if (m_activeView.Get() == view) SetActiveView(nullptr);
    RemoveViewGraphics(view);
    m_views.erase(std::find_if(m_views.begin(), m_views.end(), [&](const auto& v) { return v.Get() == view; }));
}

void KOMDocumentManagerImpl::SetActiveView(KOMView* view)
{
    if (m_activeView.Get() == view) return;
    if (m_activeView.IsValid()) m_activeView->SetActive(false);
    m_activeView = view;
    if (view != nullptr) {
        KDKPtr<KWSWindow> window;
        if (view->GetWindow(&window) && window.IsValid()) window->SetFocus();
        view->SetActive(true);
    }
    UpdateAllCommandStates();
    NotifyPageChanged();
}

void KOMDocumentManagerImpl::AddControl(KOMControl* control)
{
    if (control == nullptr) return;
    for (const auto& c : m_controls)
        if (c.Get() == control) return;
    m_controls.emplace_back(control);
}

void KOMDocumentManagerImpl::RemoveControl(KOMControl* control)
{
    const auto it = std::find_if(m_controls.begin(), m_controls.end(), [&](const auto& c) { return c.Get() == control; });
    if (it != m_controls.end()) m_controls.erase(it);
}

uint32_t KOMDocumentManagerImpl::DoDragDrop(KWSWindow* window, KWSClipboard* data, uint32_t allowedEffects)
{
    if (m_dragWindow != nullptr || window == nullptr) return 0;
    m_dragWindow = window;
    const uint32_t effect = window->DoDragDrop(data, allowedEffects);
    m_dragWindow = nullptr;
    return effect;
}

bool KOMDocumentManagerImpl::GetDragWindow(KWSWindow** out)
{
    if (m_dragWindow == nullptr) {
        if (out != nullptr) *out = nullptr;
        return false;
    }
    if (out != nullptr) {
        *out = m_dragWindow;
        m_dragWindow->AddRef();
    }
    return true;
}

bool KOMDocumentManagerImpl::GetConnectedDevice(KCSDevice** out) { return HandOut(m_connectedDevice, out); }

void KOMDocumentManagerImpl::SetDocument(KOMDocumentObject* document, const char16_t* path)
{
    KSARecoveryManager* recovery = KOMEditorModule().recoveryManager.Get();
    const bool tracked = (m_flags & KOM_DM_RECOVERY) != 0 && recovery != nullptr;
    if (m_document.IsValid()) {
        if (tracked) recovery->DetachDocument(m_document.Get());
        if (m_listener.IsValid()) m_document->RemoveListener(m_listener.Get());
        m_filePath.clear();
        m_document.Release();
        m_pageTemplate.Release();
    }
    if (document != nullptr) {
        m_document = document;
        const std::u16string text = KOMText(path);
        m_filePath = !text.empty() && IsNativeDocumentPath(text) ? text : std::u16string();
        if (m_listener.IsValid()) m_document->AddListener(m_listener.Get());
        KDKPtr<KOSObject> stored;
        if (m_document->GetMetaData(u"PAGE_TEMPLATE_OBJECT", &stored) && stored.IsValid())
            m_pageTemplate = KOMQuery<KOMPageObject>(stored.Get(), IID_KOMPageObject);
        if (!m_pageTemplate.IsValid()) CreateBlankPage(&m_pageTemplate);
        float width = 0, height = 0;
        if (m_connectedDevice.IsValid() && GetDevicePageSize(m_connectedDevice.Get(), &width, &height))
            ApplyPageSize(width, height);
        if (tracked) recovery->AttachDocument(this, m_document.Get());
        SetModified(false);
    }
    for (const auto& view : Views()) view->SetDocument(m_document.Get());
    for (const auto& control : Controls()) control->OnDocumentRenamed(m_document.Get());
    InvalidateViewGraphics();
    RedrawViews();
    UpdateCommandStates(kPageCommands, 4);
}

bool KOMDocumentManagerImpl::IsNativeDocumentPath(const std::u16string& path)
{
    return KDKSystem.IsValid() && KOMExtensionOf(path.c_str()) == u"ink";
}

void KOMDocumentManagerImpl::SetModified(bool modified)
{
    if (m_modified == modified) return;
    m_modified = modified;
    for (const auto& control : Controls()) control->OnModifiedChanged(modified);
    KSARecoveryManager* recovery = KOMEditorModule().recoveryManager.Get();
    if ((m_flags & KOM_DM_RECOVERY) != 0 && recovery != nullptr && m_document.IsValid())
        recovery->SetModified(m_document.Get(), modified);
}

void KOMDocumentManagerImpl::ApplyPageSize(float width, float height)
{
    if (m_pageTemplate.IsValid()) SetPageSize(m_pageTemplate.Get(), width, height);
    KDKPtr<KOMPageObject> current;
    if (m_document.IsValid() && m_document->GetCurrentPage(&current) && current.IsValid() && IsPageBlank(current.Get()))
        SetPageSize(current.Get(), width, height);
    if (m_document.IsValid() && IsDocumentBlank(m_document.Get())) {
        m_document->ClearUndo();
        m_document->ClearRedo();
        SetModified(false);
    }
}

void KOMDocumentManagerImpl::UpdateAllCommandStates()
{
    UpdateCommandStates(kAllCommands, static_cast<uint32_t>(std::size(kAllCommands)));
}

void KOMDocumentManagerImpl::RefreshPageCommands() { UpdateCommandStates(kPageCommands, 4); }

bool KOMDocumentManagerImpl::HostEnabled() { return m_hostWindow.IsValid() && m_hostWindow->IsEnabled(); }

void KOMDocumentManagerImpl::CloseIfPending()
{
    // A worker's end runs here while its window is still disabled (it is enabled once the worker
    // has wound down), and a close request to a disabled window is refused: the pending close
    // waits for the host's enabled notice then.
    if (m_busyCount == 0 && m_closePending && m_hostWindow.IsValid() && m_hostWindow->IsEnabled())
        m_hostWindow->Close();
}

void KOMDocumentManagerImpl::FinishOperation(bool saveEnded, std::u16string* nextPath)
{
    bool handedOn = false;
    if (saveEnded && !m_closePending && m_busyCount == 1 && !m_pendingOpenPath.empty() && nextPath != nullptr) {
        *nextPath = m_pendingOpenPath;
        handedOn = true;
    }
    m_pendingOpenPath.clear();
    if (!handedOn && m_eventManager.IsValid()) m_eventManager->Cancel();
    if (saveEnded) EndBusy();
    CloseIfPending();
}
