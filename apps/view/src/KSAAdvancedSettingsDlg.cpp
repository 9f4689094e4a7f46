#include "KSAAdvancedSettingsDlg.h"

#include "kdk/KDKModule.h"
#include "kdk/KDKWindowFunctions.h"
#include "kws/KWSWindowTable.h"

namespace {

KDKPtr<KWSRangeWindow> Slider(KWSWindow* dialog, const char16_t* name)
{
    KDKPtr<KWSWindow> element;
    KDKPtr<KWSRangeWindow> slider;
    if (dialog != nullptr && dialog->GetElement(name, true, &element) && element.IsValid())
        element->QueryInterface(&IID_KWSRangeWindow, reinterpret_cast<void**>(&slider));
    return slider;
}

void Follow(KWSRangeWindow* slider, float value)
{
    if (slider == nullptr) return;
    const int32_t position = slider->GetRangePosition();
    const int32_t next = KSAAdvancedSettingsDlg::FollowPosition(position, value);
    if (next != position) slider->SetRangePosition(next);
}

bool SameWindow(KWSWindow* a, KWSWindow* b)
{
    return a != nullptr && b != nullptr && a->GetID() == b->GetID();
}

} // namespace

int32_t KSAAdvancedSettingsDlg::FollowPosition(int32_t position, float value)
{
    const auto at = static_cast<float>(position);
    if (at - 0.1f < value && value < at + 0.1f) return position;
    return static_cast<int32_t>(value);
}

KSAAdvancedSettingsDlg::KSAAdvancedSettingsDlg(KDCDocumentCameraDevice* camera, KWSWindow* parent)
    : m_camera(camera)
{
    if (!KDKWindowTable.IsValid()) return;
    KWSDialogWindow* dialog = nullptr;
    if (!KDKWindowTable->CreateDialogWindow(u"LAYOUT_VIEW_ADVANCED_SETTINGS_DOCKED", 0, 0, 600, 400, 0x1000, 0, parent,
                                            &dialog) ||
        dialog == nullptr)
        return;
    m_window = dialog;
    m_defaultCommand = KDKWindowTable->GetCommandID(u"BUTTON_DEFAULT");
    m_brightness = Slider(m_window, u"LAYOUT_BRIGHTNESS_SLIDER");
    m_contrast = Slider(m_window, u"LAYOUT_CONTRAST_SLIDER");
    for (KWSRangeWindow* slider : {m_brightness.Get(), m_contrast.Get()})
        if (slider != nullptr) slider->SetRange(0, 100);
    SyncSliders();
    m_window->UpdateLayout(true);
    if (m_listener.IsValid()) m_window->AddListener(m_listener.Get());
}

KSAAdvancedSettingsDlg::~KSAAdvancedSettingsDlg()
{
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
    m_brightness.Release();
    m_contrast.Release();
    m_camera.Release();
}

uint32_t KSAAdvancedSettingsDlg::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

void KSAAdvancedSettingsDlg::Measure(KWSWindow* parent, float* width, float* height)
{
    *width = *height = 0;
    auto* measure = new KSAAdvancedSettingsDlg(nullptr, parent);
    if (measure->Window() != nullptr) {
        measure->Window()->SetVisible(false);
        measure->Window()->GetSize(width, height);
    }
    measure->Release();
}

void KSAAdvancedSettingsDlg::SyncSliders()
{
    if (!m_camera.IsValid()) return;
    Follow(m_brightness.Get(), m_camera->GetBrightness());
    Follow(m_contrast.Get(), m_camera->GetContrast());
}

void KSAAdvancedSettingsDlg::OnRangeTrackEnd(KWSWindow* window, int32_t position)
{
    if (!m_camera.IsValid()) return;
    if (SameWindow(window, m_brightness.Get())) m_camera->SetBrightness(static_cast<float>(position), false);
    else if (SameWindow(window, m_contrast.Get())) m_camera->SetContrast(static_cast<float>(position), false);
}

void KSAAdvancedSettingsDlg::OnCommand(KWSWindow*, uint16_t id)
{
    if (id != m_defaultCommand || m_defaultCommand == 0xFFFF || !m_camera.IsValid()) return;
    m_camera->ResetPicture();
    if (m_brightness.IsValid()) m_brightness->SetRangePosition(static_cast<int32_t>(m_camera->GetBrightness()));
    if (m_contrast.IsValid()) m_contrast->SetRangePosition(static_cast<int32_t>(m_camera->GetContrast()));
}
