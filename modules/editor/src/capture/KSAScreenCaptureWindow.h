// KSAScreenCaptureWindow: the editor's screen clipping tool. A capture freezes a picture of the
// whole desktop (every monitor, without this system's own windows) and shows it, veiled in grey,
// in a borderless window over all monitors with a tab bar of capture types at the top of each
// monitor. The user drags a rectangle, an ellipse or a freehand polygon, or clicks a monitor's
// page button; the clipped picture is cast as a new image object, or as a new page whose
// background is that picture, and the capture ends.
//
// Events (the editor's document event type, cast synchronously on the window's thread):
//   group 1 code 0  a capture starts;  1/1 it ended;  1/2 it ended but casting the result failed
//   group 0 code 0  the result as an image object;  0/2 the result as a page
// A result is always followed by the group 1 event that ends the capture.
//
// Coordinates are window pixels: window point (x, y) is desktop point (x + virtual left,
// y + virtual top), and the frozen picture has the same pixel grid. Pointer moves only grow the
// pending redraw rectangle and post window command 2, so a burst of moves is painted once.
//
// Threads: everything runs on the window's thread; Show and Hide may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"

class KSAScreenCaptureWindow final : public KDKWindow<KWSWindow>, public KOSEventCaster {
public:
    // Capture types.
    static constexpr uint32_t kRectangle = 0, kEllipse = 1, kPolygon = 2;
    // Window commands.
    static constexpr uint16_t kStartCommand = 0, kEndCommand = 1, kFlushCommand = 2;

    // Count 1; the window is made hidden.
    KSAScreenCaptureWindow();

    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;

    // Starts a capture (command 0), or ends the one in progress without a result (command 1).
    void Show();
    void Hide();
    // Borrowed; null when the window could not be made.
    KWSWindow* Window() const { return m_window; }

    // The shape of the gesture so far (a page capture is a rectangle); false with fewer than two
    // points.
    bool GetCurrentCaptureShape(KOSShape** out);
    // The picture inside the selection, of the selection's bounding box; outside an ellipse or
    // a polygon it is transparent.
    bool CreateCaptureImage(KGSImage** out);

    void OnClientSizeChanged(KWSWindow* window) override;
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    friend struct KSAScreenCaptureWindowTestPeer;
    ~KSAScreenCaptureWindow() override;

    // The eleven pictures, in the order they are loaded.
    enum Picture : size_t {
        kRectangleImage, kRectangleActiveImage, kEllipseImage, kEllipseActiveImage, kPolygonImage,
        kPolygonActiveImage, kPageImage, kSeparatorImage, kTabLeftImage, kTabMiddleImage, kTabRightImage, kPictureCount
    };

    bool IsOwn(KWSWindow* window) const;
    void StartCapture();
    void PrepareCapture();
    void LayoutTabBars(KOSRECT virtualScreen);
    void EndCapture(bool discard, bool destroying = false);
    void DrawCapture(KOSRECT update, KGSGraphics* graphics);
    void FlushPendingRedraw();
    void GrowPendingRedraw(const KOSRECT& dirty);
    void Cast(uint32_t code);
    float ImageWidth(Picture picture) const;
    float ImageHeight(Picture picture) const;

    std::atomic<uint32_t> m_count{1};
    KDKPtr<KOSEventCasterControl> m_caster;
    KDKPtr<KGSImage> m_screenImage;
    bool m_buttonDown = false;
    uint32_t m_captureType = kRectangle;
    std::vector<KOS_POINTF> m_points;
    KOSRECT m_pendingRedraw{};
    bool m_active = false;
    bool m_selectionMade = false;
    bool m_pageCapture = false;
    std::vector<KOSRECT> m_tabBars;
    std::vector<KOSRECT> m_separators;
    std::vector<KOSRECT> m_buttons; // four per monitor: rectangle, ellipse, polygon, page
    KDKPtr<KGSImage> m_images[kPictureCount];
};
