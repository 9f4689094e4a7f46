#include "KSAGridSettingsDlg.h"

#include "KOMHelperSupport.h"
#include "KSAModalDialogRun.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindowFunctions.h"
#include "kws/KWSMessageWindow.h"

uint32_t KSAReadGridSpacing(const char16_t* text)
{
    if (text == nullptr) return 0;
    const char16_t* p = text;
    while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
    uint64_t value = 0;
    bool digits = false, overflow = false;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        digits = true;
        value = value * 10 + static_cast<uint64_t>(*p - u'0');
        if (value > 0xFFFFFFFFu) overflow = true, value = 0xFFFFFFFFu;
    }
    if (!digits) return 0;
    if (overflow) return 0xFFFFFFFFu;
    return negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(value)) : static_cast<uint32_t>(value);
}

KSAGridSettingsDlg::KSAGridSettingsDlg(const char16_t* caption) : m_caption(caption != nullptr ? caption : u"") {}

KSAGridSettingsDlg::~KSAGridSettingsDlg() = default;

uint32_t KSAGridSettingsDlg::DoModal(KWSWindow* owner)
{
    const uint32_t result =
        KSARunModalLayout(u"LAYOUT_GRID_SETTINGS", KSA_DIALOG_STYLE, m_window, m_listener.Get(), owner);
    ReleaseControls();
    return result;
}

void KSAGridSettingsDlg::ReleaseControls()
{
    m_snapToGridBox.Release();
    m_snapToAngleBox.Release();
    m_displayGridBox.Release();
    m_saveSettingsBox.Release();
    m_spacingEdit.Release();
}

void KSAGridSettingsDlg::OnInitDialog(KWSWindow* window)
{
    if (!KSAIsWindow(window, m_window)) return;
    m_snapToGridBox = KSAFindElement<KWSButtonWindow>(m_window, u"CHECK_BOX_SNAP_TO_GRID", IID_KWSButtonWindow);
    m_snapToAngleBox = KSAFindElement<KWSButtonWindow>(m_window, u"CHECK_BOX_SNAP_TO_ANGLE", IID_KWSButtonWindow);
    m_displayGridBox = KSAFindElement<KWSButtonWindow>(m_window, u"CHECK_BOX_DISPLAY_GRID", IID_KWSButtonWindow);
    m_saveSettingsBox = KSAFindElement<KWSButtonWindow>(m_window, u"CHECK_BOX_SAVE_SETTINGS", IID_KWSButtonWindow);
    m_spacingEdit = KSAFindElement<KWSEditWindow>(m_window, u"EDIT_GRID_SPACING", IID_KWSEditWindow);
    const std::pair<KWSButtonWindow*, bool> boxes[] = {{m_snapToGridBox.Get(), m_snapToGrid},
                                                       {m_snapToAngleBox.Get(), m_snapToAngle},
                                                       {m_displayGridBox.Get(), m_displayGrid},
                                                       {m_saveSettingsBox.Get(), m_saveSettings}};
    for (const auto& [box, on] : boxes)
        if (box != nullptr) box->SetChecked(on);
    if (m_spacingEdit.IsValid()) {
        KDKString text;
        text.Format(u"%d", static_cast<int>(m_gridSpacing));
        m_spacingEdit->SetWindowText(text.GetBuffer());
    }
    m_window->SetDefaultButton(1);
    FocusSpacing();
}

void KSAGridSettingsDlg::FocusSpacing()
{
    if (!m_spacingEdit.IsValid()) return;
    m_spacingEdit->SetFocus();
    m_spacingEdit->SetSelection(0, -1);
}

void KSAGridSettingsDlg::OnCommand(KWSWindow* window, uint16_t command)
{
    if (!KSAIsDialogCommand(window, m_window)) return;
    switch (command) {
    case 1: OnOK(); break;
    case 2: m_window->EndModal(2); break;
    case 4: KDKShowHelp(u"CSH/Grid Settings Dialog.htm"); break;
    default: break;
    }
}

void KSAGridSettingsDlg::OnOK()
{
    if (!ValidateSpacing()) return;
    auto checked = [](const KDKPtr<KWSButtonWindow>& box, bool current) {
        return box.IsValid() ? box->IsChecked() : current;
    };
    m_snapToGrid = checked(m_snapToGridBox, m_snapToGrid);
    m_snapToAngle = checked(m_snapToAngleBox, m_snapToAngle);
    m_displayGrid = checked(m_displayGridBox, m_displayGrid);
    m_saveSettings = checked(m_saveSettingsBox, m_saveSettings);
    m_window->EndModal(1);
}

bool KSAGridSettingsDlg::ValidateSpacing()
{
    KDKPtr<KOSString> text;
    if (m_spacingEdit.IsValid()) m_spacingEdit->GetWindowText(&text);
    const uint32_t spacing = KSAReadGridSpacing(text.IsValid() ? text->GetBuffer() : nullptr);
    if (spacing >= kMinimumSpacing && spacing <= kMaximumSpacing) {
        SetGridSpacing(spacing);
        return true;
    }
    const std::u16string format = KOMResourceString(u"STR_GRID_SIZE_GENERAL_ERROR");
    KDKString message;
    message.Format(format.c_str(), static_cast<int>(kMinimumSpacing), static_cast<int>(kMaximumSpacing));
    KDKMessageBox(m_window, m_caption.c_str(), message.GetBuffer(), KWS_MESSAGE_OK);
    FocusSpacing();
    return false;
}
