// KSAColorPickerWindow: takes a colour from anywhere on the screen. Picking freezes the whole
// virtual screen into an image, covers every monitor with a borderless window showing that image,
// follows the pointer with a small round swatch of the colour under it and ends on a click, a key
// or a close request. The outcome reaches the picker's listeners as events of
// KSA_EVENT_TYPE_COLOR_PICKER, group 0, cast on the GUI thread.
//
// Use: command KSA_COLOR_PICKER_START to the picker's window starts picking (the owner sends it
// with KWSWindowSystem::SendCommand), KSA_COLOR_PICKER_CANCEL ends it cancelled. On the picked
// event GetColor gives the colour.
//
// Reference counted (starts at 1; the last Release deletes it). The owner removes its listener
// before it lets the picker go; a listener may release the picker from inside a cast.
#pragma once

#include <cstdint>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSEvent.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSWindow.h"

KOS_DEFINE_ID(KSA_EVENT_TYPE_COLOR_PICKER, "{ABD911FA-DCDF-4565-AD8E-382B1EB161DA}");

// Event codes of group 0.
inline constexpr uint32_t KSA_COLOR_PICKER_CANCELLED = 0;
inline constexpr uint32_t KSA_COLOR_PICKER_STARTED = 1;
inline constexpr uint32_t KSA_COLOR_PICKER_PICKED = 2;

// Commands of the picker's window.
inline constexpr uint16_t KSA_COLOR_PICKER_START = 0;
inline constexpr uint16_t KSA_COLOR_PICKER_CANCEL = 1;

class KSAColorPickerWindow : public KDKWindow<KWSWindow>, public KOSEventCaster {
public:
    // Makes the hidden window with its cursor (IMAGE_CURSOR_COLOR_PICKER of the program's image
    // table), the sampler and the event caster. Needs the SDK's core, graphics and window system.
    KSAColorPickerWindow();
    // Ends picking (cancelled) when it still runs, then closes the window.
    ~KSAColorPickerWindow() override;

    // KOSInterface: counted with the SDK's thread exchange; answers IID_KOSInterface only.
    uint32_t AddRef() override;
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;
    // KOSEventCaster: the picker's own events.
    bool AddListener(KOSEventListener* listener) override;
    bool RemoveListener(KOSEventListener* listener) override;
    bool HasListener(KOSEventListener* listener) override;

    // The colour (0xAARRGGBB) under the pointer when it was last sampled.
    uint32_t GetColor() const { return m_color; }
    // The picker's window, borrowed; null when it could not be made.
    KWSWindow* GetWindow() const { return m_window; }
    bool IsPicking() const { return m_picking; }
    // Where the swatch is drawn, in the window's coordinates.
    KOSRECT GetSwatch() const { return m_swatch; }

    // Activation changes of the picker's window: a trace line only.
    virtual void OnWindowActiveChanged(KWSWindow* window);

    // Keeps the picker alive while a handler runs (a listener may release it from a cast).
    void OnEvent(KOSEvent* event) override;
    void OnActivationChanged(KWSWindow* window) override { OnWindowActiveChanged(window); }
    void OnCloseRequest(KWSWindow* window, bool* cancel) override;
    void OnMouseMove(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

private:
    KSAColorPickerWindow(const KSAColorPickerWindow&) = delete;
    KSAColorPickerWindow& operator=(const KSAColorPickerWindow&) = delete;

    bool IsOwnWindow(KWSWindow* window) const;
    void StartPicking();
    void EndPicking(bool cancelled);
    void MoveSwatch(float x, float y);
    // The colour of pixel (x, y) of the screen image into m_color; a point outside the image
    // leaves the colour as it was.
    void Sample(float x, float y);
    void Cast(uint32_t code);

    int32_t m_refCount = 1;
    KDKPtr<KOSEventCasterControl> m_caster;
    uint32_t m_pickerEventType = 0;
    KDKPtr<KGSImage> m_screen;
    KOSRECT m_swatch{0, 0, 0, 0};
    KDKPtr<KGSGraphics> m_sampler;
    bool m_picking = false;
    uint32_t m_color = 0;
};
