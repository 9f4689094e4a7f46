#include "KSADocumentCameraWindow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "KSAAdvancedSettingsDlg.h"
#include "KSAViewIds.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kgs/KGSImage.h"
#include "kom/KOMContainers.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMTypes.h"
#include "kos/KOSApplication.h"
#include "kos/KOSGeometry.h"
#include "kos/KOSSystem.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSDockWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kDeskColour = 0xFFF6F8FC;
constexpr uint32_t kStripColour = 0xFFD4DEF4;
constexpr uint32_t kOutlineColour = 0xFFA7BAE4;
constexpr uint32_t kWaitColour = 0xFFC0C0C0;
constexpr uint32_t kStatusColour = 0xFF0000FF;
constexpr uint32_t kBandDim = 0xC0C0C0C0;
constexpr float kTolerance = 0.0001f;

constexpr const char16_t* kMenuItemNames[8] = {u"MENU_ITEM_CUT",        u"MENU_ITEM_COPY",    u"MENU_ITEM_PASTE",
                                               u"MENU_ITEM_DELETE",     u"MENU_ITEM_SELECT_ALL", u"MENU_ITEM_ZOOM_IN",
                                               u"MENU_ITEM_ZOOM_OUT",   u"MENU_ITEM_ZOOM_FULL"};
constexpr uint32_t kMenuCommands[8] = {KSA_EDIT_CUT,    KSA_EDIT_COPY,    KSA_EDIT_PASTE,   KSA_EDIT_DELETE,
                                       KSA_EDIT_SELECT_ALL, KSA_VIEW_ZOOM_IN, KSA_VIEW_ZOOM_OUT, KSA_VIEW_ZOOM_FULL};

using Item = KSADocumentCameraWindow::Item;
// Disabled while the waiting screen shows; FULL_SCREEN is not among them.
constexpr Item kWaitingItems[] = {Item::kAutoTune, Item::kRotateClockwise, Item::kRotateCounterClockwise,
                                  Item::kFreeze,   Item::kExport,          Item::kLights,
                                  Item::kAdvancedSettings, Item::kZoomIn,  Item::kZoomOut,
                                  Item::kZoomFull, Item::kClearAll,        Item::kRecorder,
                                  Item::kTools};
// Enabled by the first picture: the zoom items follow the editor's states instead.
constexpr Item kPictureItems[] = {Item::kAutoTune, Item::kRotateClockwise, Item::kRotateCounterClockwise,
                                  Item::kFreeze,   Item::kExport,          Item::kLights,
                                  Item::kAdvancedSettings, Item::kClearAll, Item::kRecorder,
                                  Item::kTools};

bool SameWindow(KWSWindow* a, KWSWindow* b)
{
    return a != nullptr && b != nullptr && a->GetID() == b->GetID();
}

KOSRECT Normalized(KOS_POINTF a, KOS_POINTF b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

} // namespace

const char16_t* const KSADocumentCameraWindow::kItemNames[kItemCount] = {
    u"TOOLBAR_ITEM_LIGHTS",   u"TOOLBAR_ITEM_ROTATE_CLOCKWISE", u"TOOLBAR_ITEM_ROTATE_COUNTER_CLOCKWISE",
    u"TOOLBAR_ITEM_AUTO_TUNE", u"TOOLBAR_ITEM_ADVANCED_SETTINGS", u"TOOLBAR_ITEM_ZOOM_IN",
    u"TOOLBAR_ITEM_ZOOM_OUT", u"TOOLBAR_ITEM_ZOOM_FULL",        u"TOOLBAR_ITEM_FREEZE",
    u"TOOLBAR_ITEM_CLEAR_ALL", u"TOOLBAR_ITEM_EXPORT",          u"TOOLBAR_ITEM_RECORDER",
    u"TOOLBAR_ITEM_TOOLS",    u"TOOLBAR_ITEM_FULL_SCREEN"};

KSADocumentCameraWindow::KSADocumentCameraWindow(const KSA_VIEW_SERVICES& services) : m_services(services)
{
    if (!KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid() || !KDKWindowTable.IsValid()) return;
    // 1. The main window over the work area of the default monitor.
    const KOSRECT work = KDKWindowSystem->GetMonitorRect(1, KWS_MONITOR_DEFAULT);
    const char16_t* name = KDKGetString(u"STR_VIEW_NAME");
    KWSWindow* main = nullptr;
    if (!KDKWindowFactory->CreateWindow(name != nullptr ? name : u"", work.left, work.top, work.right - work.left,
                                        work.bottom - work.top, 0x4BA4, 0, nullptr, &main) ||
        main == nullptr)
        return;
    m_window = main;
    KDKPtr<KGSImage> icon;
    if (KDKGetImage(u"IMAGE_VIEW", &icon)) m_window->SetIcon(icon.Get());
    m_window->SetMinimumSize(600, 400);
    KDKGetImage(u"IMAGE_WAIT", &m_waitImage);

    // 2. Command ids; the sizes of the toolbar and of the advanced panel.
    for (int i = 0; i < kItemCount; ++i) m_items[i] = KDKWindowTable->GetCommandID(kItemNames[i]);
    for (int i = 0; i < 8; ++i) m_menuItems[i] = KDKWindowTable->GetCommandID(kMenuItemNames[i]);
    {
        KDKPtr<KWSToolBarWindow> measure;
        if (KDKWindowTable->CreateToolBarWindow(u"TOOLBAR_VIEW", 0x1000, 16, 16, KWS_DOCK_FLOATING, m_window,
                                                KWS_DOCK_FLOATING, &measure) &&
            measure.IsValid()) {
            measure->GetSize(&m_toolBarWidth, &m_toolBarHeight);
            measure->Close();
        }
        KSAAdvancedSettingsDlg::Measure(m_window, &m_panelWidth, &m_panelHeight);
    }

    // 3. Dock, container, tools window and the toolbar, centred at the top.
    float clientWidth = 0, clientHeight = 0;
    m_window->GetClientSize(&clientWidth, &clientHeight);
    if (KDKWindowFactory->CreateDockWindow(u"CONST_STR_VIEW_DOCK_WINDOW", 0x1002, 0, 0, clientWidth, m_toolBarHeight,
                                           KWS_DOCK_TOP, KWS_DOCK_TOP, m_window, &m_dock) &&
        m_dock.IsValid() &&
        KDKWindowFactory->CreateWindow(u"CONST_STR_VIEW_CONTAINER_WINDOW", 0, 0, clientWidth, m_toolBarHeight, 0x5002,
                                       0, m_dock.Get(), &m_container) &&
        m_container.IsValid() &&
        KDKWindowFactory->CreateWindow(u"CONST_STR_VIEW_TOOLS_WINDOW", (clientWidth - m_toolBarWidth) / 2, 0,
                                       m_toolBarWidth, m_toolBarHeight, 0x5002, 0, m_container.Get(),
                                       &m_toolsWindow) &&
        m_toolsWindow.IsValid()) {
        if (KDKWindowTable->CreateToolBarWindow(u"TOOLBAR_VIEW", 0x1402, 0, 0, KWS_DOCK_TOP, m_toolsWindow.Get(),
                                                KWS_DOCK_TOP, &m_toolBar) &&
            m_toolBar.IsValid()) {
            // Docked, the bar is as big as it is, without the floating frame.
            m_toolBar->GetSize(&m_toolBarWidth, &m_toolBarHeight);
            m_toolsWindow->SetBounds((clientWidth - m_toolBarWidth) / 2, 0, m_toolBarWidth, m_toolBarHeight);
            m_dock->SetSize(clientWidth, m_toolBarHeight);
        }
        KDKPtr<KWSDockWindow> asDock;
        if (m_dock->QueryInterface(&IID_KWSDockWindow, reinterpret_cast<void**>(&asDock)) && asDock.IsValid())
            asDock->SetContent(m_container.Get());
    }

    // 4. The document manager with this window as its host, and the single-page view.
    if (m_services.views == nullptr ||
        !m_services.views->CreateDocumentManager(name != nullptr ? name : u"", m_window, 0x400, &m_manager) ||
        !m_manager.IsValid())
        return;
    m_manager->AddControl(this);
    if (m_services.views->CreateSinglePageView(m_manager.Get(), nullptr, 20, kDeskColour, kOutlineColour,
                                               kOutlineColour, 0xFF000000, 0, 0xFFFFFFFF, 0xFF00FF00, 16.0f,
                                               0x280000FF, 0xFF0000FF, 0x285C5C5C, 0xFF5C5C5C, &m_view) &&
        m_view.IsValid()) {
        m_view->GetWindow(&m_viewWindow);
        m_manager->SetActiveView(m_view.Get());
        // Each new picture then redraws the picture alone, not the ink above it.
        if (m_view->QueryInterface(&IID_KOMLiveBackgroundView, reinterpret_cast<void**>(&m_liveView)) &&
            m_liveView.IsValid())
            m_liveView->SetLiveBackground(&m_cameraBackground);
    }

    // 5. Window events, and the manager's events through the event manager.
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    if (m_container.IsValid()) m_containerPainter = new KSAViewContainerPainter(m_container.Get(), this);
    m_events.Attach(new KDKEventManager(m_window, m_listener.Get()));
    if (m_services.cameras != nullptr && m_services.cameras->GetEventSource(&m_managerSource) &&
        m_managerSource.IsValid())
        m_events->Attach(m_managerSource.Get());

    // 6. Start the document; its first page carries the picture.
    m_manager->Start(nullptr, 0, nullptr);
    if (m_manager->GetDocument(&m_document) && m_document.IsValid()) {
        m_document->AddListener(m_listener.Get());
        KDKPtr<KOMObject> first;
        if (m_document->GetChild(0, &first) && first.IsValid())
            first->QueryInterface(&IID_KOMPageObject, reinterpret_cast<void**>(&m_page));
        m_document->ClearUndo();
        m_document->ClearRedo();
    }
    m_exportStart = m_exportEnd = {};
    Layout();
    if (m_view.IsValid()) m_view->Redraw();

    // 7-8. Waiting for a camera; hot keys everywhere; shown in front with the focus.
    SetStatusText(KDKGetString(u"STR_WAITING_FOR_CAMERA"));
    AddHotKeysEverywhere(m_window);
    m_window->SetVisible(true);
    m_window->BringToForeground();
    m_window->SetFocus();
    OnClientSizeChanged(m_window);
}

KSADocumentCameraWindow::~KSADocumentCameraWindow()
{
    Shutdown();
    m_view.Release();
    m_viewWindow.Release();
    m_page.Release();
    m_document.Release();
    m_manager.Release();
    m_toolBar.Release();
    m_toolsWindow.Release();
    m_container.Release();
    m_dock.Release();
    m_waitImage.Release();
    if (m_window != nullptr) m_window->Release();
    m_window = nullptr;
}

void KSADocumentCameraWindow::Shutdown()
{
    if (m_shutDown) return;
    m_shutDown = true;
    AddRef();
    ClearStatus();
    ShowAdvancedSettings(false);
    if (m_camera.IsValid()) {
        m_camera->Close();
        if (m_events.IsValid() && m_cameraSource.IsValid()) m_events->Detach(m_cameraSource.Get());
    }
    m_cameraSource.Release();
    m_camera.Release();
    if (m_events.IsValid() && m_managerSource.IsValid()) m_events->Detach(m_managerSource.Get());
    m_managerSource.Release();
    if (m_document.IsValid() && m_listener.IsValid()) m_document->RemoveListener(m_listener.Get());
    delete m_containerPainter;
    m_containerPainter = nullptr;
    if (m_window != nullptr && m_listener.IsValid()) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Close();
    }
    if (m_liveView.IsValid()) m_liveView->SetLiveBackground(nullptr);
    m_liveView.Release();
    if (m_manager.IsValid()) {
        if (m_exporting && m_view.IsValid()) m_view->SetPendingInsert(nullptr, nullptr, nullptr);
        m_manager->RemoveControl(this);
        m_manager->SetActiveView(nullptr);
        if (m_view.IsValid()) m_manager->RemoveView(m_view.Get());
    }
    m_events.Release();
    Release();
}

uint32_t KSADocumentCameraWindow::AddRef() { return ++m_refCount; }

uint32_t KSADocumentCameraWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSADocumentCameraWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || *id != IID_KOSInterface) return false;
    AddRef();
    *out = static_cast<KOMControl*>(this);
    return true;
}

void KSADocumentCameraWindow::AddHotKeysEverywhere(KWSWindow* window)
{
    if (window == nullptr || !KDKWindowTable.IsValid()) return;
    KDKWindowTable->AddHotKeys(window, u"HOT_KEY_VIEW");
    const uint32_t count = window->GetElementCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KWSWindow> child;
        if (window->GetElementAt(i, &child)) AddHotKeysEverywhere(child.Get());
    }
}

// ---- camera connection ----

void KSADocumentCameraWindow::ConnectCamera()
{
    if (m_connected || m_services.cameras == nullptr) return;
    KDKPtr<KOSList> cameras;
    KDKPtr<KOSEnumeration> items;
    KDKPtr<KDCDocumentCameraDevice> chosen;
    if (m_services.cameras->GetDevices(&cameras, 1) && cameras.IsValid() && cameras->GetEnumeration(&items) &&
        items.IsValid()) {
        // The last camera listed that this process has not opened yet.
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr;
            KDKPtr<KDCDocumentCameraDevice> camera;
            if (!items->GetNextElement(&item) || item == nullptr ||
                !item->QueryInterface(&IID_KDCDocumentCameraDevice, reinterpret_cast<void**>(&camera)) ||
                !camera.IsValid() || camera->IsOpen())
                continue;
            chosen = camera;
            SetStatusText(KDKGetString(u"STR_ACQUIRING_IMAGE"));
        }
    }
    if (!chosen.IsValid()) return;
    m_camera = chosen;
    m_connected = m_camera->Open();
    if (m_camera->GetEventSource(&m_cameraSource) && m_cameraSource.IsValid() && m_events.IsValid())
        m_events->Attach(m_cameraSource.Get());
    const KDC_RESOLUTION size = m_camera->GetResolution();
    SetPageSize(size.width, size.height);
    if (m_document.IsValid()) {
        m_document->ClearUndo();
        m_document->ClearRedo();
    }
    Layout();
}

void KSADocumentCameraWindow::DisconnectCamera()
{
    m_connected = false;
    if (m_camera.IsValid()) {
        if (m_events.IsValid() && m_cameraSource.IsValid()) m_events->Detach(m_cameraSource.Get());
        m_cameraSource.Release();
        m_camera.Release();
        SetStatusText(KDKGetString(u"STR_WAITING_FOR_CAMERA"));
    }
    if (m_exporting && m_view.IsValid()) m_view->SetPendingInsert(nullptr, nullptr, nullptr);
    if (m_panel != nullptr && KDKWindowSystem.IsValid()) KDKWindowSystem->PostCommand(m_window, m_items[kAdvancedSettings]);
    if (m_view.IsValid()) m_view->Redraw();
    m_rotation = 0;
}

void KSADocumentCameraWindow::SetPageSize(float width, float height)
{
    if (!m_page.IsValid() || width <= 0 || height <= 0) return;
    m_page->SetRect(0, 0, width, height, 0);
}

bool KSACameraBackground::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (id == nullptr || (*id != IID_KOSInterface && *id != IID_KOMLiveBackground)) return false;
    *out = static_cast<KOMLiveBackground*>(this);
    return true;
}

void KSACameraBackground::DrawLiveBackground(KOMPageObject* page, KGSGraphics* graphics)
{
    KDCDocumentCameraDevice* camera = m_owner->Camera();
    if (page != nullptr && page == m_owner->Page() && camera != nullptr && graphics != nullptr) camera->Draw(graphics);
}

// ---- events ----

void KSADocumentCameraWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    const KOS_EVENT_DATA* record = event->GetData();
    const uint32_t type = KOSEventTypeOf(event->GetType());
    const uint32_t group = KOSEventGroupOf(event->GetType());
    const uint32_t code = KOSEventCodeOf(event->GetType());
    if (record != nullptr && type == (m_services.cameraEventType & 0xFFF)) {
        OnCameraEvent(group, code, record);
        return;
    }
    if (type == (m_services.documentEventType & 0xFFF) && group == 0 && code == 0) {
        // The animation's tick.
        m_step = (m_step + 1) % 8;
        if (m_window != nullptr) m_window->Redraw(0, nullptr);
        return;
    }
    if (record != nullptr && type == (m_services.objectModelEventType & 0xFFF) && group == KOM_GROUP_OBJECT &&
        code == KOM_CODE_DRAW_HOOK && record->size >= sizeof(KOM_DRAW_RECORD)) {
        const auto* draw = static_cast<const KOM_DRAW_RECORD*>(record);
        void* object = draw->objectAccessor != nullptr ? draw->objectAccessor(draw->object, 1) : nullptr;
        KOMObject* page = m_page.IsValid() ? static_cast<KOMObject*>(m_page.Get()) : nullptr;
        if (draw->stage == 1 && page != nullptr && object == page && m_camera.IsValid() && draw->graphics != nullptr)
            m_camera->Draw(static_cast<KGSGraphics*>(draw->graphicsAccessor(draw->graphics, 1)));
        return;
    }
    KDKWindow<KWSWindow>::OnEvent(event);
}

void KSADocumentCameraWindow::OnCameraEvent(uint32_t group, uint32_t code, const KOS_EVENT_DATA* record)
{
    if (group == 0) {
        const auto* object = static_cast<const KDC_OBJECT_EVENT*>(record);
        if (code == KDC_MANAGER_CAMERA_ARRIVED) {
            ConnectCamera();
        } else if (code == KDC_MANAGER_CAMERA_REMOVED) {
            if (!m_camera.IsValid() || object->camera == m_camera.Get()) DisconnectCamera();
        }
        return;
    }
    if (group != 1) return;
    const auto* value = static_cast<const KDC_VALUE_EVENT*>(record);
    if (record->size < sizeof(KDC_VALUE_EVENT) || (m_camera.IsValid() && value->camera != m_camera.Get())) return;
    switch (code) {
    case KDC_CAMERA_FAILED: DisconnectCamera(); break;
    case KDC_CAMERA_NEW_PICTURE:
        if (!m_status.empty()) {
            if (PictureDrawn()) {
                ClearStatus();
                if (m_view.IsValid()) m_view->Redraw();
            }
        } else if (m_liveView.IsValid()) {
            m_liveView->RedrawLiveBackground();
        } else if (m_view.IsValid()) {
            m_view->Redraw();
        }
        break;
    case KDC_CAMERA_BUTTON:
        if (!KDKWindowSystem.IsValid()) break;
        if (value->value == KDC_CAMERA_BUTTON_ROTATE) KDKWindowSystem->PostCommand(m_window, m_items[kRotateClockwise]);
        if (value->value == KDC_CAMERA_BUTTON_FREEZE) KDKWindowSystem->PostCommand(m_window, m_items[kFreeze]);
        break;
    default: break;
    }
}

// Draws the camera into a bitmap of the picture size: any byte not zero counts as a picture (an
// all-black picture is opaque).
bool KSADocumentCameraWindow::PictureDrawn()
{
    if (!m_camera.IsValid()) return false;
    const KDC_RESOLUTION size = m_camera->GetResolution();
    const auto width = static_cast<uint32_t>(size.width), height = static_cast<uint32_t>(size.height);
    KDKPtr<KGSGraphicsFactory> graphicsFactory = KSARootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KGSBitmapImage> bitmap;
    KDKPtr<KGSGraphics> graphics;
    if (width == 0 || height == 0 || !graphicsFactory.IsValid() ||
        !graphicsFactory->CreateBitmapImage(width, height, nullptr, &bitmap) || !bitmap.IsValid() ||
        !graphicsFactory->CreateImageGraphics(bitmap.Get(), &graphics) || !graphics.IsValid())
        return false;
    m_camera->Draw(graphics.Get());
    graphics.Release();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
    if (!bitmap->GetPixels(pixels.data())) return false;
    return std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0; });
}

// ---- status ----

void KSADocumentCameraWindow::SetItems(const Item* items, size_t count, bool enabled)
{
    if (!m_toolBar.IsValid()) return;
    for (size_t i = 0; i < count; ++i) m_toolBar->SetItemEnabled(m_items[items[i]], enabled);
}

void KSADocumentCameraWindow::SetStatusText(const char16_t* text)
{
    const bool wasEmpty = m_status.empty();
    m_status = text != nullptr ? text : u"";
    if (wasEmpty) {
        if (m_viewWindow.IsValid()) m_viewWindow->SetVisible(false);
        SetItems(kWaitingItems, std::size(kWaitingItems), false);
        if (m_toolBar.IsValid())
            for (Item item : {kFreeze, kLights, kAdvancedSettings, kZoomFull}) m_toolBar->SetItemChecked(m_items[item], false);
        m_step = 0;
        if (!m_timer.IsValid() && KDKEventFactory.IsValid()) {
            KOS_EVENT_DATA tick{};
            tick.size = sizeof tick;
            tick.code = KOSMakeEventCode(m_services.documentEventType, 0, 0);
            KDKPtr<KOSEvent> event;
            KDKEventFactory->CreateEvent(&tick, &event);
            KDKEventFactory->CreateTimerEventSource(nullptr, 200, true, event.Get(), &m_timer);
            if (m_timer.IsValid() && m_events.IsValid()) m_events->Attach(m_timer.Get());
        }
        if (m_timer.IsValid()) m_timer->Start();
    }
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
}

void KSADocumentCameraWindow::ClearStatus()
{
    if (m_status.empty()) return;
    m_status.clear();
    if (m_viewWindow.IsValid()) m_viewWindow->SetVisible(true);
    SetItems(kPictureItems, std::size(kPictureItems), true);
    if (m_manager.IsValid()) {
        const uint32_t zoom[3] = {KSA_VIEW_ZOOM_FULL, KSA_VIEW_ZOOM_IN, KSA_VIEW_ZOOM_OUT};
        m_manager->UpdateCommandStates(zoom, 3);
    }
    if (m_camera.IsValid()) m_camera->SetLights(true);
    if (m_toolBar.IsValid()) m_toolBar->SetItemChecked(m_items[kLights], true);
    if (m_timer.IsValid()) {
        m_timer->Stop();
        if (m_events.IsValid()) m_events->Detach(m_timer.Get());
        m_timer.Release();
    }
    Layout();
    if (m_window != nullptr) m_window->Redraw(0, nullptr);
}

void KSADocumentCameraWindow::OnCommandStates(KOM_COMMAND_STATE* states, uint32_t count)
{
    if (states == nullptr || !m_toolBar.IsValid()) return;
    for (uint32_t i = 0; i < count; ++i) {
        const KOM_COMMAND_STATE& state = states[i];
        Item item = kItemCount;
        if (state.command == KSA_VIEW_ZOOM_IN) item = kZoomIn;
        else if (state.command == KSA_VIEW_ZOOM_OUT) item = kZoomOut;
        else if (state.command == KSA_VIEW_ZOOM_FULL) item = kZoomFull;
        else if (state.command == KSA_VIEW_FULL_SCREEN) item = kFullScreen;
        else continue;
        // While waiting, the zoom items stay off whatever the editor says.
        if (item != kFullScreen && !m_status.empty()) return;
        m_toolBar->SetItemEnabled(m_items[item], state.enabled != 0);
        m_toolBar->SetItemChecked(m_items[item], state.checked != 0);
    }
}

// ---- commands ----

void KSADocumentCameraWindow::Execute(uint32_t command)
{
    if (m_manager.IsValid()) m_manager->ExecuteCommand(command, nullptr);
}

void KSADocumentCameraWindow::Launch(const char16_t* applicationId)
{
    KDKPtr<KOSApplicationManager> applications = KSARootService<KOSApplicationManager>(IID_KOSApplicationManager);
    KDKPtr<KOSApplication> application;
    KDKPtr<KOSApplicationInstance> instance;
    if (applications.IsValid() && applications->GetApplication(applicationId, &application) && application.IsValid())
        application->Launch(u"<TOGGLE>", &instance);
}

void KSADocumentCameraWindow::OnCommand(KWSWindow*, uint16_t id)
{
    if (id == KWS_NO_COMMAND_ID) return;
    for (int i = 0; i < 8; ++i)
        if (id == m_menuItems[i]) {
            Execute(kMenuCommands[i]);
            return;
        }
    const auto is = [&](Item item) { return id == m_items[item]; };
    const bool checked = m_toolBar.IsValid() && m_toolBar->IsItemChecked(id);
    if (is(kAutoTune)) {
        if (m_camera.IsValid()) m_camera->AutoTune();
    } else if (is(kZoomIn)) {
        Execute(KSA_VIEW_ZOOM_IN);
    } else if (is(kZoomOut)) {
        Execute(KSA_VIEW_ZOOM_OUT);
    } else if (is(kZoomFull)) {
        Execute(KSA_VIEW_ZOOM_FULL);
    } else if (is(kFullScreen)) {
        Execute(KSA_VIEW_FULL_SCREEN);
    } else if (is(kClearAll)) {
        Execute(KSA_EDIT_SELECT_ALL);
        Execute(KSA_EDIT_DELETE);
    } else if (is(kRotateClockwise) || is(kRotateCounterClockwise)) {
        Rotate(is(kRotateClockwise) ? 90 : -90);
        if (m_view.IsValid()) m_view->Redraw();
    } else if (is(kFreeze)) {
        if (m_camera.IsValid()) m_camera->SetFrozen(!checked);
        if (m_toolBar.IsValid()) m_toolBar->SetItemChecked(id, !checked);
    } else if (is(kLights)) {
        if (m_camera.IsValid()) m_camera->SetLights(!checked);
        if (m_toolBar.IsValid()) m_toolBar->SetItemChecked(id, !checked);
    } else if (is(kAdvancedSettings)) {
        ShowAdvancedSettings(m_panel == nullptr);
        if (m_toolBar.IsValid()) m_toolBar->SetItemChecked(id, m_panel != nullptr);
    } else if (is(kExport)) {
        ToggleExport();
    } else if (is(kRecorder)) {
        Launch(RECORDER_APP_ID);
    } else if (is(kTools)) {
        Launch(TOOLS_APP_ID);
    }
}

void KSADocumentCameraWindow::ToggleExport()
{
    if (!m_view.IsValid()) return;
    if (m_exporting) {
        m_view->SetPendingInsert(nullptr, nullptr, nullptr);
        m_exporting = false;
    } else {
        m_exportStart = m_exportEnd = {};
        KDKPtr<KGSImage> cursor;
        KDKGetImage(u"IMAGE_CURSOR_CROSSHAIR", &cursor);
        const KOS_POINTF hotSpot{11, 11};
        m_view->SetPendingInsert(this, cursor.Get(), &hotSpot);
        m_exporting = true;
    }
    if (m_toolBar.IsValid()) m_toolBar->SetItemChecked(m_items[kExport], m_exporting);
    m_view->Redraw();
}

// ---- rotation and export ----

void KSADocumentCameraWindow::Rotate(int32_t delta)
{
    const bool wasTurned = m_rotation == 90 || m_rotation == 270;
    m_rotation = ((m_rotation + delta) % 360 + 360) % 360;
    // The picture's own size: the camera's, or the page's before this turn.
    float width = 0, height = 0;
    if (m_camera.IsValid()) {
        const KDC_RESOLUTION size = m_camera->GetResolution();
        width = size.width;
        height = size.height;
    } else if (m_page.IsValid()) {
        KOSRECT bounds{};
        m_page->GetBoundingRect(&bounds);
        width = bounds.right - bounds.left;
        height = bounds.bottom - bounds.top;
        if (wasTurned) std::swap(width, height);
    }
    const bool turned = m_rotation == 90 || m_rotation == 270;
    const float pageWidth = turned ? height : width;
    const float pageHeight = turned ? width : height;
    SetPageSize(pageWidth, pageHeight);
    if (m_camera.IsValid()) m_camera->SetRotation(m_rotation);
    if (m_viewWindow.IsValid()) m_viewWindow->Redraw(0, nullptr);

    // The ink turns with the page: each object's centre moves with the page and the object turns
    // about it.
    KDKPtr<KOMLayerObject> layer;
    if (!m_page.IsValid() || !m_page->GetCurrentLayer(&layer) || !layer.IsValid() || !KDKGeometryFactory.IsValid())
        return;
    KDKPtr<KOSTransform> turn;
    if (!KDKGeometryFactory->CreateRotation(delta, &turn) || !turn.IsValid()) return;
    if (delta > 0) turn->Translate(pageWidth, 0);
    else turn->Translate(0, pageHeight);
    double m[6] = {};
    turn->GetMatrix(m);
    const uint32_t count = layer->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> object;
        if (!layer->GetChild(i, &object) || !object.IsValid()) continue;
        KOS_POINTF topLeft{}, bottomRight{};
        float angle = 0;
        object->GetRect(&topLeft, &bottomRight, &angle);
        const double cx = (topLeft.x + bottomRight.x) / 2.0, cy = (topLeft.y + bottomRight.y) / 2.0;
        const double nx = m[0] * cx + m[1] * cy + m[2], ny = m[3] * cx + m[4] * cy + m[5];
        const double hw = (bottomRight.x - topLeft.x) / 2.0, hh = (bottomRight.y - topLeft.y) / 2.0;
        object->SetRect(static_cast<float>(nx - hw), static_cast<float>(ny - hh), static_cast<float>(nx + hw),
                        static_cast<float>(ny + hh), angle);
        object->Rotate(static_cast<float>(delta), 0, 0);
        if (m_document.IsValid()) {
            m_document->ClearUndo();
            m_document->ClearRedo();
        }
    }
}

void KSADocumentCameraWindow::SetExportPoints(float x1, float y1, float x2, float y2)
{
    m_exportStart = {x1, y1};
    m_exportEnd = {x2, y2};
}

bool KSADocumentCameraWindow::ExportBand(const KOSRECT& page, KOS_POINTF start, KOS_POINTF end, int32_t rotation,
                                         KOSRECT* band, KOS_POINTF* size)
{
    KOSRECT b = Normalized(start, end);
    b.left = std::max(b.left, page.left);
    b.top = std::max(b.top, page.top);
    b.right = std::min(b.right, page.right);
    b.bottom = std::min(b.bottom, page.bottom);
    const float width = b.right - b.left, height = b.bottom - b.top;
    const float pageWidth = page.right - page.left, pageHeight = page.bottom - page.top;
    // A band without area (a click, a line, one wholly outside the page) would make an empty
    // bitmap: nothing is exported.
    if (width < kTolerance || height < kTolerance || pageWidth < kTolerance || pageHeight < kTolerance) return false;
    // The whole page maps onto 1024 x 768 (768 x 1024 turned).
    const bool turned = rotation == 90 || rotation == 270;
    *band = b;
    *size = {width * (turned ? 768.0f : 1024.0f) / pageWidth, height * (turned ? 1024.0f : 768.0f) / pageHeight};
    return true;
}

void KSADocumentCameraWindow::ExportSelection()
{
    if (!m_page.IsValid()) return;
    KOSRECT page{};
    m_page->GetBoundingRect(&page);
    KOSRECT band{};
    KOS_POINTF size{};
    if (!ExportBand(page, m_exportStart, m_exportEnd, m_rotation, &band, &size)) return;
    const float width = band.right - band.left, height = band.bottom - band.top;
    const float pageWidth = page.right - page.left, pageHeight = page.bottom - page.top;
    KDKPtr<KGSGraphicsFactory> graphicsFactory = KSARootService<KGSGraphicsFactory>(IID_KGSGraphicsFactory);
    KDKPtr<KGSBitmapImage> whole, part;
    KDKPtr<KGSGraphics> graphics;
    const auto pw = static_cast<uint32_t>(std::lround(pageWidth)), ph = static_cast<uint32_t>(std::lround(pageHeight));
    const auto bw = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(width)));
    const auto bh = std::max<uint32_t>(1, static_cast<uint32_t>(std::lround(height)));
    if (!graphicsFactory.IsValid() || pw == 0 || ph == 0 ||
        !graphicsFactory->CreateBitmapImage(pw, ph, nullptr, &whole) || !whole.IsValid() ||
        !graphicsFactory->CreateImageGraphics(whole.Get(), &graphics) || !graphics.IsValid())
        return;
    graphics->SetSmoothing(true);
    m_page->Draw(graphics.Get(), 0);
    graphics.Release();
    if (!graphicsFactory->CreateBitmapImage(bw, bh, nullptr, &part) || !part.IsValid() ||
        !graphicsFactory->CreateImageGraphics(part.Get(), &graphics) || !graphics.IsValid())
        return;
    graphics->DrawImagePart(whole.Get(), band.left - page.left, band.top - page.top, band.right - page.left,
                            band.bottom - page.top, 0, 0);
    graphics.Release();
    // Opaque: an object of transparency 0 is not drawn at all.
    KDKPtr<KOMObject> image;
    if (m_services.objects == nullptr ||
        !m_services.objects->CreateImage(0, 0, size.x, size.y, 0, part.Get(), 255, &image) || !image.IsValid())
        return;
    KDKPtr<KOSList> list;
    KDKPtr<KWSClipboard> clipboard;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list) || !list.IsValid() ||
        !KDKWindowSystem.IsValid() || !KDKWindowSystem->GetClipboard(&clipboard) || !clipboard.IsValid())
        return;
    list->AddTail(image.Get());
    KDKPtr<KWSWindow> host;
    if (m_manager.IsValid()) m_manager->GetHostWindow(&host);
    clipboard->ClearForWindow(host.Get());
    if (m_services.clipboard != nullptr) m_services.clipboard->StoreObjects(0, 1, 0, list.Get());
    clipboard->SetDataForWindow(KWS_CLIPBOARD_BITMAP, nullptr, host.Get());
    if (KDKWindowFactory.IsValid()) {
        const uint32_t format = KDKWindowFactory->RegisterClipboardFormat(&KOM_EDITOR_CLIPBOARD_FORMAT_ID);
        if (format != 0) clipboard->SetDataForWindow(format, nullptr, host.Get());
    }
}

void KSADocumentCameraWindow::PenDown(float x, float y, uint32_t, uint32_t, float)
{
    m_exportStart = m_exportEnd = {x, y};
}

void KSADocumentCameraWindow::PenMove(float x, float y, uint32_t, uint32_t, float)
{
    m_exportEnd = {x, y};
}

bool KSADocumentCameraWindow::PenUp(float x, float y, uint32_t, KOMObject** out, uint32_t, float)
{
    if (out != nullptr) *out = nullptr;
    m_exportEnd = {x, y};
    // The posted command ends the export mode through its toggle.
    if (KDKWindowSystem.IsValid()) KDKWindowSystem->PostCommand(m_window, m_items[kExport]);
    ExportSelection();
    return false;
}

void KSADocumentCameraWindow::Draw(KGSGraphics* graphics, uint32_t)
{
    if (graphics == nullptr || !m_view.IsValid()) return;
    const KOSRECT band = Normalized(m_exportStart, m_exportEnd);
    KOSRECT view{};
    if (m_page.IsValid()) m_page->GetBoundingRect(&view);
    view = {view.left - 10000, view.top - 10000, view.right + 10000, view.bottom + 10000};
    bool clipped = false;
    if (band.right - band.left > kTolerance && band.bottom - band.top > kTolerance && KDKGeometryFactory.IsValid()) {
        KDKPtr<KOSShape> shape;
        if (KDKGeometryFactory->CreateRectShape(band.left, band.top, band.right, band.bottom, nullptr, &shape) && shape.IsValid()) {
            graphics->SetClip(shape.Get(), 1);
            clipped = true;
        }
    }
    graphics->FillRectangle(view.left, view.top, view.right, view.bottom, kBandDim);
    if (clipped) graphics->SetClip(nullptr, 0);
    graphics->DrawRectangle(band.left - 2, band.top - 2, band.right + 2, band.bottom + 2, 0xFF000000, 2, 0, 2, false);
}

KOSRECT* KSADocumentCameraWindow::GetUpdateRect(KOSRECT* out, KOSTransform*)
{
    if (out == nullptr) return out;
    // The dimming covers the whole view: all of it is redrawn.
    *out = {-100000, -100000, 100000, 100000};
    return out;
}

// ---- advanced panel ----

void KSADocumentCameraWindow::ShowAdvancedSettings(bool show)
{
    if (!m_dock.IsValid() || !m_container.IsValid()) return;
    float clientWidth = 0, clientHeight = 0;
    m_window->GetClientSize(&clientWidth, &clientHeight);
    if (show && m_panel == nullptr && m_camera.IsValid()) {
        m_panel = new KSAAdvancedSettingsDlg(m_camera.Get(), m_container.Get());
        m_container->SetSize(clientWidth, m_toolBarHeight + m_panelHeight + 1);
        m_dock->SetSize(clientWidth, m_toolBarHeight + m_panelHeight + 1);
        if (KWSWindow* panel = m_panel->Window()) {
            panel->SetPosition((clientWidth - m_panelWidth) / 2, m_toolBarHeight + 1);
            panel->SetVisible(true);
        }
    } else if (!show && m_panel != nullptr) {
        if (KWSWindow* panel = m_panel->Window()) panel->SetVisible(false);
        m_panel->Release();
        m_panel = nullptr;
        m_container->SetSize(clientWidth, m_toolBarHeight);
        m_dock->SetSize(clientWidth, m_toolBarHeight);
    }
    Layout();
}

// ---- layout and painting ----

KSAViewContainerPainter::KSAViewContainerPainter(KWSWindow* container, KSADocumentCameraWindow* owner) : m_owner(owner)
{
    m_window = container;
    if (m_window != nullptr) {
        m_window->AddRef();
        if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
    }
}

KSAViewContainerPainter::~KSAViewContainerPainter()
{
    if (m_window == nullptr) return;
    if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
}

void KSAViewContainerPainter::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update)
{
    if (graphics != nullptr && SameWindow(window, m_window)) m_owner->PaintContainer(graphics, update);
}

void KSADocumentCameraWindow::PaintContainer(KGSGraphics* graphics, KOSRECT update)
{
    if (!KDKWindowSystem.IsValid() || !m_container.IsValid()) return;
    graphics->FillRectangle(update.left, update.top, update.right, update.bottom, KDKWindowSystem->GetSystemColor(13));
    if (m_panel == nullptr) return;
    float width = 0, height = 0;
    m_container->GetClientSize(&width, &height);
    const float left = (width - m_toolBarWidth) / 2;
    graphics->FillRectangle(left, m_toolBarHeight, left + m_toolBarWidth, m_toolBarHeight + 1,
                            KDKWindowSystem->GetSystemColor(10));
}

void KSADocumentCameraWindow::Layout()
{
    if (m_window == nullptr) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    float dockHeight = m_toolBarHeight + (m_panel != nullptr ? m_panelHeight + 1 : 0);
    if (m_dock.IsValid()) {
        m_dock->SetSize(width, dockHeight);
        if (m_container.IsValid()) m_container->SetBounds(0, 0, width, dockHeight);
        if (m_toolsWindow.IsValid())
            m_toolsWindow->SetBounds((width - m_toolBarWidth) / 2, 0, m_toolBarWidth, m_toolBarHeight);
        if (m_panel != nullptr && m_panel->Window() != nullptr)
            m_panel->Window()->SetPosition((width - m_panelWidth) / 2, m_toolBarHeight + 1);
    }
    if (!m_viewWindow.IsValid()) return;
    // The docked bar takes its strip of the client area itself.
    if (m_window->IsFullScreen())
        m_viewWindow->SetBounds(0, 0, width, height);
    else
        m_viewWindow->SetBounds(3, 3, width - 6, height - 6);
}

void KSADocumentCameraWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (SameWindow(window, m_window)) Layout();
}

void KSADocumentCameraWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr) return;
    if (!SameWindow(window, m_window)) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    if (!m_status.empty()) {
        DrawWaitScreen(graphics, width, height);
        return;
    }
    if (m_window->IsFullScreen()) return;
    graphics->FillRectangle(0, 0, 3, height, kStripColour);
    graphics->FillRectangle(width - 3, 0, width, height, kStripColour);
    graphics->FillRectangle(0, 0, width, 3, kStripColour);
    graphics->FillRectangle(0, height - 3, width, height, kStripColour);
    // The line on the pixels of (2, 2) and (width - 3, height - 3).
    graphics->DrawRectangle(2.5f, 2.5f, width - 2.5f, height - 2.5f, kOutlineColour, 1, 0, 0, false);
}

std::array<KSA_WAIT_MARK, 8> KSADocumentCameraWindow::WaitMarks(float width, float height, float imageWidth,
                                                                 float imageHeight, uint32_t step, float* textTop)
{
    const float side = std::min(width, height) / 4;
    const float left = width / 2 - side / 2, top = height / 2 - side / 2;
    // The mark is a quarter of the square, brought to the picture's proportions.
    float mw = side / 4, mh = side / 4;
    if (std::fabs(mw) >= 0.01f && std::fabs(mh) >= 0.01f && std::fabs(imageWidth) >= 0.01f &&
        std::fabs(imageHeight) >= 0.01f) {
        const float fw = mw / imageWidth, fh = mh / imageHeight;
        if (std::fabs(fw - fh) >= 0.01f) {
            if (fw < fh) mh = imageHeight * fw;
            else mw = imageWidth * fh;
        }
    }
    std::array<KSA_WAIT_MARK, 8> marks{};
    marks[0] = {left + side / 2 - mw / 2, top, mw, mh, 0};
    marks[2] = {left + side - mw, top + side / 2 - mh / 2, mw, mh, 0};
    marks[4] = {left + side / 2 - mw / 2, top + side - mh, mw, mh, 0};
    marks[6] = {left, top + side / 2 - mh / 2, mw, mh, 0};
    // Each odd mark between its neighbours, moved outwards.
    const float ox[8] = {0, 1, 0, 1, 0, -1, 0, -1}, oy[8] = {0, -1, 0, 1, 0, 1, 0, -1};
    for (int i = 1; i < 8; i += 2) {
        const KSA_WAIT_MARK& a = marks[static_cast<size_t>(i - 1)];
        const KSA_WAIT_MARK& b = marks[static_cast<size_t>((i + 1) % 8)];
        marks[static_cast<size_t>(i)] = {(a.x + b.x) / 2 + ox[i] * mw / 4, (a.y + b.y) / 2 + oy[i] * mh / 4, mw, mh, 0};
    }
    // The current mark and a fading tail behind it (the tail does not wrap past mark 0).
    for (int i = 0; i < 8; ++i) {
        const int behind = static_cast<int>(step) - i;
        static constexpr uint8_t kTail[4] = {255, 204, 163, 130};
        marks[static_cast<size_t>(i)].opacity = behind >= 0 && behind < 4 ? kTail[behind] : 104;
    }
    if (textTop != nullptr) *textTop = top + side + 10;
    return marks;
}

void KSADocumentCameraWindow::DrawWaitScreen(KGSGraphics* graphics, float width, float height)
{
    graphics->FillRectangle(0, 0, width, height, kWaitColour);
    const float iw = m_waitImage.IsValid() ? static_cast<float>(m_waitImage->GetWidth()) : 0;
    const float ih = m_waitImage.IsValid() ? static_cast<float>(m_waitImage->GetHeight()) : 0;
    float textTop = 0;
    const auto marks = WaitMarks(width, height, iw, ih, m_step, &textTop);
    const uint8_t opacity = graphics->GetOpacity();
    graphics->SetSmoothing(true);
    if (m_waitImage.IsValid()) {
        for (const KSA_WAIT_MARK& mark : marks) {
            graphics->SetOpacity(mark.opacity);
            graphics->DrawImageStretched(m_waitImage.Get(), mark.x, mark.y, mark.x + mark.width, mark.y + mark.height);
        }
    }
    graphics->SetOpacity(opacity);
    graphics->DrawText(m_status.c_str(), 0, textTop, width, height, nullptr, 28, 1, 0, 17, kStatusColour);
}

void KSADocumentCameraWindow::OnFocusChanged(KWSWindow* window)
{
    if (!SameWindow(window, m_window) || !m_window->HasFocus() || !m_manager.IsValid() || !m_view.IsValid()) return;
    m_manager->SetActiveView(m_view.Get());
    if (m_viewWindow.IsValid() && m_viewWindow->IsVisible() && !m_passingFocus) {
        m_passingFocus = true;
        m_viewWindow->SetFocus();
        m_passingFocus = false;
    }
}

void KSADocumentCameraWindow::OnMenuDestroyed(KWSWindow* window)
{
    if (!SameWindow(window, m_window) || !KDKSystem.IsValid()) return;
    if (m_exporting && m_view.IsValid()) m_view->SetPendingInsert(nullptr, nullptr, nullptr);
    AddRef();
    KDKSystem->RequestShutdown(0);
    Release();
}
