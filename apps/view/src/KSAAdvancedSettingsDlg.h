// KSAAdvancedSettingsDlg: the panel that drops down under the camera window's toolbar with a
// brightness slider, a contrast slider and a button that puts both back to the camera's
// defaults. A slider sets the camera while it is dragged.
#pragma once

#include <cstdint>

#include "kdc/KDCDocumentCamera.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kws/KWSDialogWindow.h"
#include "kws/KWSRangeWindow.h"

class KSAAdvancedSettingsDlg final : public KDKWindow<KWSDialogWindow> {
public:
    // `camera` may be null (the measuring instance); `parent` holds the dialog.
    KSAAdvancedSettingsDlg(KDCDocumentCameraDevice* camera, KWSWindow* parent);
    ~KSAAdvancedSettingsDlg() override;
    uint32_t AddRef() { return ++m_refCount; }
    uint32_t Release();

    // The panel's size, from a throw-away instance.
    static void Measure(KWSWindow* parent, float* width, float* height);

    // Slider positions follow the camera where they differ from it by 0.1 or more.
    void SyncSliders();
    // The position a slider at `position` takes for the camera's `value`: unchanged within 0.1,
    // else the value cut to a whole number.
    static int32_t FollowPosition(int32_t position, float value);

    void OnCommand(KWSWindow* window, uint16_t id) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override { OnRangeTrackEnd(window, position); }
    void OnRangeTrackEnd(KWSWindow* window, int32_t position) override;

    // Borrowed.
    KWSWindow* Window() const { return m_window; }
    KWSRangeWindow* Brightness() const { return m_brightness.Get(); }
    KWSRangeWindow* Contrast() const { return m_contrast.Get(); }
    uint16_t DefaultCommand() const { return m_defaultCommand; }

private:
    uint32_t m_refCount = 1;
    KDKPtr<KDCDocumentCameraDevice> m_camera;
    KDKPtr<KWSRangeWindow> m_brightness;
    KDKPtr<KWSRangeWindow> m_contrast;
    uint16_t m_defaultCommand = 0xFFFF;
};
