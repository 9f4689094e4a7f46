// The document manager's one listener: object-model events of the document and the serializers,
// the host window's events, the editor's document events (screen capture, message manager
// notices, routed commands) and the editor tools' events, dispatched to the views, the host
// callbacks and the host window.
#include <thread>

#include "KOMDocumentManagerImpl.h"
#include "KOMDocumentWindows.h"
#include "dialogs/KSAImportProgressWindow.h"
#include "KOMHelperSupport.h"
#include "KOMEditorGlobals.h"
#include "KOMMessageManagerImpl.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMEditorEvents.h"
#include "kom/KOMTypes.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindowEvents.h"
#include "kws/KWSWindowSystem.h"

namespace {

// A serializer's progress (object-model group 8 code 0).
struct KOM_PROGRESS_RECORD : KOS_EVENT_DATA {
    uint32_t percent;
    uint32_t state; // 1 loading, 2 saving, KOM_SAVE_STATE_TEXTS_CUT after a save (current: how many)
    uint32_t total;
    uint32_t current;
};

template <class T>
T* ObjectOf(void* context, KOSEventAccessorProc accessor)
{
    return accessor != nullptr ? static_cast<T*>(accessor(context, 1)) : nullptr;
}

KOMObject* RecordObject(const KOS_EVENT_DATA* data)
{
    const auto* r = static_cast<const KOM_OBJECT_RECORD*>(data);
    return ObjectOf<KOMObject>(r->object, r->objectAccessor);
}

KOMObject* RecordChild(const KOS_EVENT_DATA* data)
{
    const auto* r = static_cast<const KOM_CHILD_RECORD*>(data);
    return ObjectOf<KOMObject>(r->child, r->childAccessor);
}

} // namespace

void KOMDocumentManagerImpl::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    // Handling an event may close the host window, which lets go of this manager: the end of a
    // save or an open enables the window, and a close that waited for that goes on at once. The
    // manager lives until the event has been handled. Only the window thread closes the window,
    // and events cast by the destructor find the manager ending already.
    KDKPtr<KOMDocumentManagerImpl> alive;
    if (std::this_thread::get_id() == m_windowThread && AddRefUnlessEnding()) alive.Attach(this);
    if (m_eventManager.IsValid() && KDKEventManager::HandleWindowEvent(event, m_eventManager.Get())) return;
    const uint32_t code = event->GetType();
    const uint32_t type = KOSEventTypeOf(code);
    const uint32_t group = KOSEventGroupOf(code);
    if (IsEventHeld(type, group)) return;
    auto is = [&](KOMEditorEventType t) { return type == (KOMEventType(t) & 0xFFF); };
    if (is(KOM_EVENT_OBJECT_MODEL)) OnObjectModelEvent(event);
    else if (is(KOM_EVENT_WINDOW)) OnWindowEvent(event);
    else if (is(KOM_EVENT_DOCUMENT)) OnDocumentEvent(event);
    else if (is(KOM_EVENT_EDITOR_TOOLS)) OnToolEvent(event);
    else if (is(KOM_EVENT_DEVICE)) OnDeviceEvent(event);
    else if (is(KOM_EVENT_DEVICE_DATA)) OnDeviceStorageEvent(event);
    else if (is(KOM_EVENT_INTERACTIVE)) OnInteractiveEvent(event);
    else if (is(KOM_EVENT_MULTIMEDIA)) OnMultimediaEvent(event);
}

bool KOMDocumentManagerImpl::IsEventHeld(uint32_t type, uint32_t group)
{
    if (!m_eventManager.IsValid() || m_eventManager->IsHoldCountZero()) return false;
    return (type == (KOMEventType(KOM_EVENT_DOCUMENT) & 0xFFF) && group == KOM_DOCUMENT_GROUP_IMPORT) ||
           (type == (KOMEventType(KOM_EVENT_OBJECT_MODEL) & 0xFFF) && group == KOM_OBJECT_MODEL_GROUP_EDITOR_PROPERTIES);
}

void KOMDocumentManagerImpl::InvalidateViewGraphics()
{
    for (auto& [view, entry] : m_viewGraphics) entry.dirty = true;
}

void KOMDocumentManagerImpl::ClearViewGraphics() { m_viewGraphics.clear(); }

void KOMDocumentManagerImpl::RedrawViews()
{
    for (const auto& view : Views()) view->Redraw();
}

// The views bring their pointer up to date (the page view by drawing what is pending at once).
void KOMDocumentManagerImpl::UpdateViewCursors()
{
    for (const auto& view : Views()) view->FlushRedraw();
}

void KOMDocumentManagerImpl::NotifyPageChanged()
{
    const int32_t index = CurrentPageIndex();
    const uint32_t count = PageCount();
    for (const auto& control : Controls()) control->OnPageChanged(static_cast<uint32_t>(index), count);
}

void KOMDocumentManagerImpl::OnObjectModelEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return;
    const uint32_t group = KOSEventGroupOf(data->code);
    const uint32_t code = KOSEventCodeOf(data->code);
    if ((group == 0 || group == 1) && code != 6 && code != 7) {
        KOMObject* object = RecordObject(data);
        if (object == nullptr || (object->GetType() & (KOM_TYPE_SELECTION | KOM_TYPE_COLLECTION)) == 0)
            InvalidateViewGraphics();
    } else if (group == 2 || group == 3) {
        InvalidateViewGraphics();
    }
    const auto views = Views();
    switch (group) {
    case KOM_GROUP_OBJECT: {
        KOMObject* object = RecordObject(data);
        switch (code) {
        case 0: for (const auto& v : views) v->OnObjectChanged(object); break;
        case 1: {
            const auto* r = static_cast<const KOM_METADATA_RECORD*>(data);
            const auto* key = r->keyAccessor != nullptr ? static_cast<const char16_t*>(r->keyAccessor(
                                                              const_cast<char16_t*>(r->key), 1))
                                                        : nullptr;
            for (const auto& v : views) v->OnObjectMetaDataChanged(object, key);
            break;
        }
        case 2: for (const auto& v : views) v->OnObjectNotify2(object); break;
        case 3: {
            const uint32_t mask = static_cast<const KOM_PROPERTY_RECORD*>(data)->mask;
            for (const auto& v : views) v->OnObjectStyleChanged(object, mask);
            break;
        }
        case 4: for (const auto& v : views) v->OnObjectNotify4(object); break;
        case 5: for (const auto& v : views) v->OnObjectNotify5(object); break;
        case 6: {
            const auto* r = static_cast<const KOM_DRAW_RECORD*>(data);
            auto* graphics = ObjectOf<KGSGraphics>(r->graphics, r->graphicsAccessor);
            for (const auto& v : views) v->OnDrawObject(object, graphics, r->drawFlags, r->stage, r->reserved);
            break;
        }
        case 7: {
            auto* r = static_cast<KOM_HIT_TEST_RECORD*>(event->GetData());
            auto* transform = ObjectOf<KOSTransform>(r->transform, r->transformAccessor);
            for (const auto& v : views) v->OnHitTestObject(object, r->x, r->y, r->hitMode, transform, r->stage, &r->hitCode);
            break;
        }
        default: break;
        }
        break;
    }
    case KOM_GROUP_CHILDREN:
        if (code > 1) break;
        if (code == 0) OnObjectsAdded(RecordObject(data));
        for (const auto& v : views) {
            if (code == 0) v->OnObjectAdded(RecordObject(data), RecordChild(data));
            else v->OnObjectRemoved(RecordObject(data), RecordChild(data));
        }
        if (KOMObject* container = RecordObject(data); container != nullptr && container->GetType() == KOM_TYPE_DOCUMENT) {
            RefreshPageCommands();
            NotifyPageChanged();
        }
        break;
    case KOM_GROUP_ORDER:
        if (code == 2)
            for (const auto& v : views) v->OnObjectReordered(RecordObject(data), RecordChild(data));
        break;
    case KOM_GROUP_PAGE: {
        auto* page = static_cast<KOMPageObject*>(RecordObject(data));
        auto* layer = static_cast<KOMLayerObject*>(RecordChild(data));
        if (code == 0)
            for (const auto& v : views) v->SetCurrentLayer(page, layer);
        else if (code == 1)
            for (const auto& v : views) v->OnLayerChanged(page, layer);
        break;
    }
    case KOM_GROUP_DOCUMENT: {
        auto* document = static_cast<KOMDocumentObject*>(RecordObject(data));
        if (code == 0) {
            auto* page = static_cast<KOMPageObject*>(RecordChild(data));
            for (const auto& v : views) v->SetCurrentPage(document, page);
            RefreshPageCommands();
            NotifyPageChanged();
        } else if (code == 1) {
            for (const auto& v : views) {
                v->OnUndoStateChanged(document);
                if (m_document.IsValid() && (m_document->CanUndo() || m_document->CanRedo())) SetModified(true);
            }
            const uint32_t undo[] = {KOM_COMMAND_UNDO, KOM_COMMAND_REDO};
            UpdateCommandStates(undo, 2);
        }
        break;
    }
    case KOM_OBJECT_MODEL_GROUP_EDITOR_PROPERTIES: {
        KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
        if (code != 0 || !messages.IsValid() || !messages->IsFrontDocument(this)) break;
        const auto* r = static_cast<const KOM_PROPERTY_EVENT*>(data);
        auto* object = ObjectOf<KOMObject>(r->editor, r->editorAccessor);
        for (const auto& v : views) v->OnToolPropertiesChanged(object, r->mask);
        break;
    }
    case KOM_GROUP_SELECTION: {
        auto* selection = static_cast<KOMSelectionObject*>(RecordObject(data));
        if (code == 0)
            for (const auto& v : views) v->OnSelectionChanged(selection);
        else if (code == 1)
            for (const auto& v : views) v->OnSelectionNotify1(selection);
        else if (code == 2)
            for (const auto& v : views) v->OnSelectionNotify2(selection, RecordChild(data));
        break;
    }
    case 8:
        if (code == 0) {
            const auto* r = static_cast<const KOM_PROGRESS_RECORD*>(data);
            if (r->state == KOM_SAVE_STATE_TEXTS_CUT) m_saveTextsCut = r->current;
            // The window thread cannot show a progress while it waits for the save that reports it.
            if (r->state == 2 && m_savingOnWindowThread && std::this_thread::get_id() != m_windowThread) break;
            for (const auto& control : Controls()) {
                if (r->state == 1) control->OnLoadProgress(r->percent, r->total, r->current);
                else if (r->state == 2) control->OnSaveProgress(r->percent, r->total, r->current);
            }
            // An import's window shows its pages so far; the event may come on any thread.
            if (r->state == 1) m_importPages = r->current;
            if (r->state == 1 && m_importShowing && m_eventManager.IsValid()) {
                auto show = [](void* data) {
                    auto* manager = static_cast<KOMDocumentManagerImpl*>(data);
                    if (manager->m_importWindow != nullptr) manager->m_importWindow->SetPages(manager->m_importPages);
                    return true;
                };
                KDKEventManager::PostCall(m_eventManager.Get(), show, this);
            }
        }
        break;
    case KOM_GROUP_REGION:
        if (code <= 1)
            for (const auto& v : views) v->OnRegionsChanged();
        break;
    default: break;
    }
}

bool KOMDocumentManagerImpl::IsHostWindow(KWSWindow* window)
{
    return window != nullptr && m_hostWindow.IsValid() && window->GetID() == m_hostWindow->GetID();
}

void KOMDocumentManagerImpl::OnWindowEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return;
    const uint32_t family = KWSEventFamilyOf(data->code);
    const uint32_t code = KWSEventCodeOf(data->code);
    if (family == KWS_FAMILY_DISPLAY || family == KWS_FAMILY_REGISTRY) return;
    KWSWindow* window = KDKGetEventWindow(data);
    const bool fromHost = IsHostWindow(window);
    if (family == KWS_FAMILY_STATE && fromHost) {
        if (code == KWS_STATE_ACTIVATION) {
            if (KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
                m_hostWindow->IsActive() && messages.IsValid())
                messages->BringDocumentToFront(this);
        } else if (code == KWS_STATE_ENABLED) {
            CloseIfPending();
        } else if (code == KWS_STATE_CLIENT_SIZE || code == KWS_STATE_VISIBILITY) {
            ClearViewGraphics();
            const bool fullScreen = m_hostWindow->IsFullScreen();
            if (fullScreen != m_hostFullScreen) {
                m_hostFullScreen = fullScreen;
                for (const auto& v : Views()) v->SetFullScreen(fullScreen ? 1 : 0);
            }
        }
    } else if (family == KWS_FAMILY_CLOSE && code == 0 && fromHost) {
        OnCloseRequest(static_cast<const KWS_CLOSE_EVENT_DATA*>(data)->veto);
    } else if (family == KWS_FAMILY_COMMAND && code == KWS_COMMAND_COMMAND && fromHost) {
        if (static_cast<const KWS_COMMAND_EVENT_DATA*>(data)->command == m_conversionCommandId) StartConversion();
    } else if (family == KWS_FAMILY_INPUT && code == KWS_INPUT_KEY_DOWN) {
        switch (static_cast<const KWS_KEY_EVENT_DATA*>(data)->key) {
        case 90: ExecuteCommand(KOM_COMMAND_PAGE_BACK, nullptr); break;
        case 91: ExecuteCommand(KOM_COMMAND_PAGE_FORWARD, nullptr); break;
        case 93: ExecuteCommand(KOM_COMMAND_PAGE_HOME, nullptr); break;
        case 92: ExecuteCommand(KOM_COMMAND_PAGE_END, nullptr); break;
        case 71:
            if (m_hostWindow->IsFullScreen()) ExecuteCommand(KOM_COMMAND_FULLSCREEN, nullptr);
            break;
        default: break;
        }
    } else if (family == KWS_FAMILY_RENDER && code == 0 && fromHost) {
        const auto* r = static_cast<const KWS_RENDER_EVENT_DATA*>(data);
        if (KOMEditorModule().clipboardManager.IsValid())
            KOMEditorModule().clipboardManager->RenderFormat(ObjectOf<KWSClipboard>(r->data, r->dataAccessor),
                                                             r->format, 0xFFFFFFFF);
    }
}

void KOMDocumentManagerImpl::OnCloseRequest(bool* veto)
{
    // A running worker, an open save question or a save on the window thread: the window closes
    // once they have all ended (CloseIfPending), not under them. A worker whose end has been
    // handled still holds the window disabled until it has wound down, and the save question
    // would refuse the close then: it waits for the window's enabled notice too (a shut-down
    // closes at once, as under a save).
    const bool shuttingDown = KDKSystem.IsValid() && KDKSystem->IsShuttingDown();
    if (m_eventManager->IsProcessing() || ((IsBusy() || m_eventManager->HoldsWindowDisabled()) && !shuttingDown)) {
        if (veto != nullptr) *veto = true;
        m_closePending = true;
        // An import through the printer is stopped rather than waited for.
        m_loadStop = true;
        return;
    }
    // This request is the pending close: the question's end must not ask for another one.
    m_closePending = false;
    if (m_screenCaptureWindow.IsValid()) m_screenCaptureWindow->Hide();
    if (m_activeView.IsValid()) m_activeView->SetActive(false);
    for (const auto& control : Controls()) control->OnClosed();
    if (AskSave(true) == KOM_ASK_SAVE_CANCEL) {
        if (veto != nullptr) *veto = true;
        m_closePending = false;
        return;
    }
    KDKPtr<KWSClipboard> clipboard;
    if (KDKWindowSystem.IsValid() && KDKWindowSystem->GetClipboard(&clipboard) && clipboard.IsValid())
        clipboard->RenderAllFormats(m_hostWindow.Get());
}

void KOMDocumentManagerImpl::OnDocumentEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr) return;
    const uint32_t group = KOSEventGroupOf(data->code);
    const uint32_t code = KOSEventCodeOf(data->code);
    switch (group) {
    case KOM_DOCUMENT_GROUP_IMPORT: {
        if (!m_activeView.IsValid() || code > 2) break;
        struct Rule {
            uint32_t flag, scope, action, how;
        };
        static constexpr Rule kRules[] = {{0, 1, 10, 0},
                                          {KOM_DM_INSERT_BACKGROUND, 0, 9, 1},
                                          {KOM_DM_INSERT_PAGES, 2, 11, 2}};
        const Rule& rule = kRules[code];
        if (rule.flag != 0 && (m_flags & rule.flag) == 0) break;
        if (!ScopeRule(rule.scope, rule.action)) break;
        auto* object = static_cast<const KOM_IMPORT_EVENT*>(data)->object;
        KDKPtr<KOSObject> source = KOMQuery<KOSObject>(object, IID_KOSObject);
        KDKPtr<KOSObject> copy;
        KDKPtr<KOMObject> inserted;
        if (source.IsValid() && source->Clone(&copy) &&
            (inserted = KOMQuery<KOMObject>(copy.Get(), IID_KOMObject)).IsValid())
            m_activeView->InsertObject(inserted.Get(), rule.how);
        break;
    }
    case KOM_DOCUMENT_GROUP_SCREEN_CAPTURE:
        if (code == 0) {
            if (m_hostWindow->IsVisible()) m_hostWindow->SetVisible(false);
        } else if (code == 1 || code == 2) {
            m_hostWindow->SetVisible(true);
            if (m_hostWindow->GetShowState() == KWS_SHOW_MINIMIZED) m_hostWindow->SetShowState(KWS_SHOW_RESTORE);
            m_hostWindow->BringToForeground();
            m_hostWindow->SetFocus();
            m_hostWindow->Redraw(1, nullptr);
        }
        break;
    case KOM_DOCUMENT_GROUP_MESSAGE_VALUE:
        if (code == 0 && (m_flags & KOM_DM_RECENT_FILES) != 0) {
            m_recentFiles.clear();
            KDKPtr<KOSList> files;
            KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
            if (messages.IsValid() && KDKObjectFactory.IsValid() &&
                KDKObjectFactory->CreateList(&files)) {
                messages->GetRecentFiles(files.Get());
                KDKPtr<KOSEnumeration> items;
                if (files->GetEnumeration(&items)) {
                    while (items->HasMoreElements()) {
                        KOSInterface* item = nullptr; // borrowed
                        if (!items->GetNextElement(&item)) break;
                        KDKPtr<KOSString> text = KOMQuery<KOSString>(item, IID_KOSString);
                        if (text.IsValid()) m_recentFiles.push_back(KOMText(text.Get()));
                    }
                }
            }
            const uint32_t recent[] = {0x80000000, 0x80000001, 0x80000002, 0x80000003};
            UpdateCommandStates(recent, 4);
        } else if (code == 1) {
            RefreshDevices();
        } else if (code == 2 || code == 3) {
            InvalidateViewGraphics();
            RedrawViews();
        }
        break;
    case KOM_DOCUMENT_GROUP_ERASER:
        if (code == 0) FlushEraserPath();
        break;
    case KOM_DOCUMENT_GROUP_COMMAND:
        if (code == 0) {
            const auto* r = static_cast<const KOM_COMMAND_EVENT*>(data);
            KDKPtr<KOMMessageManagerImpl> messages = KOMHeldMessageManager();
            if (!messages.IsValid() || !messages->IsCommandTarget(this, r->command)) break;
            auto* parameter = ObjectOf<KOSString>(r->parameter, r->parameterAccessor);
            ExecuteCommand(r->command, parameter != nullptr ? parameter->GetBuffer() : nullptr);
        }
        break;
    default: break;
    }
}

void KOMDocumentManagerImpl::OnToolEvent(KOSEvent* event)
{
    const KOS_EVENT_DATA* data = event->GetData();
    if (data == nullptr || KOSEventGroupOf(data->code) != 0) return;
    const uint32_t code = KOSEventCodeOf(data->code);
    for (const auto& v : Views()) {
        if (code == KOM_TOOLS_CURRENT_TOOL_SET) v->OnToolChanged();
        else if (code == KOM_TOOLS_TOOL_PROPERTIES_SET) v->OnToolOptionsChanged();
    }
}
