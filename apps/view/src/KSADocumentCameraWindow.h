// KSADocumentCameraWindow: the camera view program's one window. An editor document of one page
// in a single-page view fills it; the page's background is the camera's live picture, drawn by
// the camera whenever the page draws its background, so every editor tool annotates on top of
// it. A toolbar docked at the top carries the camera commands; while there is no picture a
// waiting screen with a turning mark stands in for the view.
//
// The window connects to the first camera not open in this process, follows arrivals and
// removals, reacts to the camera's freeze and rotate buttons, turns picture and ink by quarter
// turns, and exports a rubber-band region as an image object on the clipboard (its own
// KOMObjectPen drives the band).
//
// Lifetime: the program holds the first reference; the document manager holds another from
// AddControl until Shutdown removes the control. Everything runs on the program's main thread:
// camera events reach it through the window's SDK event manager.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "kdc/KDCDocumentCamera.h"
#include "kdk/KDKEventManager.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMObjectPen.h"
#include "kom/KOMView.h"
#include "kws/KWSToolBarWindow.h"

class KSAAdvancedSettingsDlg;

// One mark of the waiting screen: where it stands, its size and its opacity.
struct KSA_WAIT_MARK {
    float x, y, width, height;
    uint8_t opacity;
};
class KOMObjectFactory;

// What the window needs of the program.
struct KSA_VIEW_SERVICES {
    KOMObjectViewFactory* views = nullptr;
    KOMObjectFactory* objects = nullptr;
    KOMClipboardManager* clipboard = nullptr;
    KDCDocumentCameraManager* cameras = nullptr;
    uint32_t cameraEventType = 0;
    uint32_t objectModelEventType = 0;
    uint32_t documentEventType = 0;
};

// Paints the toolbar's container: its own listener, so that the container's commands, which reach
// the main window as well, are not taken twice.
class KSAViewContainerPainter final : public KDKWindow<KWSWindow> {
public:
    KSAViewContainerPainter(KWSWindow* container, class KSADocumentCameraWindow* owner);
    ~KSAViewContainerPainter() override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

private:
    class KSADocumentCameraWindow* m_owner;
};

// The camera's picture as the view's live background: the view keeps the ink apart and draws the
// picture beneath it on every paint.
class KSACameraBackground final : public KOMLiveBackground {
public:
    explicit KSACameraBackground(class KSADocumentCameraWindow* owner) : m_owner(owner) {}
    uint32_t AddRef() override { return 1; } // a member of its window
    uint32_t Release() override { return 1; }
    bool QueryInterface(const GUID* id, void** out) override;
    void DrawLiveBackground(KOMPageObject* page, KGSGraphics* graphics) override;

private:
    class KSADocumentCameraWindow* m_owner;
};

class KSADocumentCameraWindow final : public KOMControl, public KDKWindow<KWSWindow>, public KOMObjectPen {
public:
    // The toolbar items, in the order of kItemNames.
    enum Item {
        kLights, kRotateClockwise, kRotateCounterClockwise, kAutoTune, kAdvancedSettings, kZoomIn, kZoomOut,
        kZoomFull, kFreeze, kClearAll, kExport, kRecorder, kTools, kFullScreen, kItemCount
    };
    static const char16_t* const kItemNames[kItemCount];

    // Builds and shows the window; the services are borrowed (the program keeps them).
    explicit KSADocumentCameraWindow(const KSA_VIEW_SERVICES& services);
    ~KSADocumentCameraWindow() override;
    // False when the main window or the document could not be made.
    bool IsValid() const { return m_window != nullptr && m_manager.IsValid() && m_view.IsValid(); }

    // Takes the window out of its document manager, closes the camera and the main window.
    // Harmless when repeated.
    void Shutdown();

    // Connects to a camera not open in this process (nothing while connected).
    void ConnectCamera();
    void DisconnectCamera();
    // Turns picture and ink by +90 (clockwise) or -90 degrees.
    void Rotate(int32_t delta);
    // Exports the band between the export points as an image object on the clipboard.
    void ExportSelection();
    void SetStatusText(const char16_t* text);
    void ClearStatus();
    void ShowAdvancedSettings(bool show);

    // KOSInterface (shared by the control and the pen).
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // KOMControl.
    void OnCommandStates(KOM_COMMAND_STATE* states, uint32_t count) override;
    bool OnCommand(uint32_t) override { return false; }
    void OnLoadBegin() override {}
    void OnLoadEnd() override {}
    void OnLoadProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnSaveBegin() override {}
    void OnSaveEnd() override {}
    void OnSaveProgress(uint32_t, uint32_t, uint32_t) override {}
    void OnConvertBegin() override {}
    void OnConvertEnd() override {}
    void OnConvertProgress(uint32_t) override {}
    void OnDeviceAttached(KCSDevice*) override {}
    void OnDeviceDetached() override {}
    void OnDeviceConnectionChanged(KCSDevice*) override {}
    void OnDocumentRenamed(KOMDocumentObject*) override {}
    void OnModifiedChanged(bool) override {}
    void OnPageChanged(uint32_t, uint32_t) override {}
    bool QueryHost(const char16_t*, uint32_t, uint32_t, uint32_t*) override { return false; }
    void OnClosed() override {}

    // KOMObjectPen: the export band.
    uint32_t GetType() override { return 0xFFFFFFFF; }
    void PenDown(float x, float y, uint32_t, uint32_t, float) override;
    void PenMove(float x, float y, uint32_t, uint32_t, float) override;
    bool PenUp(float x, float y, uint32_t, KOMObject** out, uint32_t, float) override;
    void Draw(KGSGraphics* graphics, uint32_t drawFlags) override;
    KOSRECT* GetUpdateRect(KOSRECT* out, KOSTransform* transform) override;
    uint32_t GetSupportedProperties() override { return 0; }
    float GetLineWidth() override { return 0; }
    uint32_t GetLineColor() override { return 0xFF000000; }
    uint32_t GetLineStyle() override { return 0; }
    uint32_t GetLineCaps() override { return 0; }
    uint32_t GetFillColor() override { return 0xFF000000; }
    uint8_t GetTransparency() override { return 0; }
    void SetLineWidth(float) override {}
    void SetLineColor(uint32_t) override {}
    void SetLineStyle(uint32_t) override {}
    void SetLineCaps(uint32_t) override {}
    void SetFillColor(uint32_t) override {}
    void SetTransparency(uint8_t) override {}
    void GetStyle(KOMEditor*) override {}

    // Window events, and the camera, manager, document and timer events through the same listener.
    void OnEvent(KOSEvent* event) override;
    void OnFocusChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnMenuDestroyed(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t id) override;

    // For tests and the program; borrowed.
    KWSWindow* MainWindow() const { return m_window; }
    KWSToolBarWindow* ToolBar() const { return m_toolBar.Get(); }
    KOMDocumentManager* DocumentManager() const { return m_manager.Get(); }
    KOMView* View() const { return m_view.Get(); }
    KOMPageObject* Page() const { return m_page.Get(); }
    KDCDocumentCameraDevice* Camera() const { return m_camera.Get(); }
    KSAAdvancedSettingsDlg* AdvancedPanel() const { return m_panel; }
    uint16_t ItemId(Item item) const { return m_items[item]; }
    const std::u16string& StatusText() const { return m_status; }
    int32_t Rotation() const { return m_rotation; }
    bool IsExporting() const { return m_exporting; }
    uint32_t AnimationStep() const { return m_step; }
    void SetExportPoints(float x1, float y1, float x2, float y2);
    // The container under the toolbar: the window system's colour 13, and a line of colour 10
    // under the toolbar while the panel is open.
    void PaintContainer(KGSGraphics* graphics, KOSRECT update);
    // The band between the points, cut to the page, and the size of its image object; false when
    // the band has no width or no height.
    // The eight marks of the waiting screen for a client area of width x height, a mark picture
    // of imageWidth x imageHeight and the animation step; the top of the status text.
    static std::array<KSA_WAIT_MARK, 8> WaitMarks(float width, float height, float imageWidth, float imageHeight,
                                                  uint32_t step, float* textTop);
    static bool ExportBand(const KOSRECT& page, KOS_POINTF start, KOS_POINTF end, int32_t rotation, KOSRECT* band,
                           KOS_POINTF* size);

private:
    void Layout();
    void DrawWaitScreen(KGSGraphics* graphics, float width, float height);
    void OnCameraEvent(uint32_t group, uint32_t code, const KOS_EVENT_DATA* record);
    bool PictureDrawn();
    void SetItems(const Item* items, size_t count, bool enabled);
    void ToggleExport();
    void Launch(const char16_t* applicationId);
    void SetPageSize(float width, float height);
    void AddHotKeysEverywhere(KWSWindow* window);
    void Execute(uint32_t command);

    uint32_t m_refCount = 1;
    bool m_shutDown = false;
    KSA_VIEW_SERVICES m_services;
    KDKPtr<KWSToolBarWindow> m_toolBar;
    KDKPtr<KWSWindow> m_toolsWindow;
    float m_toolBarWidth = 0;
    float m_toolBarHeight = 0;
    KSAAdvancedSettingsDlg* m_panel = nullptr; // one reference while open
    float m_panelWidth = 0;
    float m_panelHeight = 0;
    KDKPtr<KWSWindow> m_dock;
    KDKPtr<KWSWindow> m_container;
    KSAViewContainerPainter* m_containerPainter = nullptr;
    KDKPtr<KDCDocumentCameraDevice> m_camera;
    KDKPtr<KOMDocumentManager> m_manager;
    KDKPtr<KOMDocumentObject> m_document;
    KDKPtr<KOMView> m_view;
    // The view's face that keeps the picture apart from the ink (null without one) and the picture
    // it draws beneath the ink.
    KDKPtr<KOMLiveBackgroundView> m_liveView;
    KSACameraBackground m_cameraBackground{this};
    KDKPtr<KWSWindow> m_viewWindow;
    KDKPtr<KOMPageObject> m_page;
    KDKPtr<KDKEventManager> m_events;
    KDKPtr<KOSEventSource> m_managerSource;
    KDKPtr<KOSEventSource> m_cameraSource;
    uint16_t m_items[kItemCount] = {};
    uint16_t m_menuItems[8] = {};
    bool m_exporting = false;
    KOS_POINTF m_exportStart{};
    KOS_POINTF m_exportEnd{};
    int32_t m_rotation = 0;
    bool m_connected = false;
    KDKPtr<KGSImage> m_waitImage;
    std::u16string m_status;
    KDKPtr<KOSTimerEventSource> m_timer;
    uint32_t m_step = 0;
    bool m_passingFocus = false;
};
