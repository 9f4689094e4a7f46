#include "KVMVoteViewResultsWindow.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <vector>

#include "KVMVoteViewDisplays.h"
#include "KVMVoteViewFunctions.h"
#include "KVMVoteViewModule.h"
#include "KVMWindowHelpers.h"
#include "kdk/KDKGeometry.h"
#include "kdk/KDKModule.h"
#include "kdk/KDKSettings.h"
#include "kdk/KDKWindowFunctions.h"
#include "kos/KOSRegistry.h"
#include "kpl/text.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSFileWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

// Caption, system menu, resizable, maximize box; centred over the owner.
constexpr uint32_t kDialogStyle = 0x43A4;
constexpr uint32_t kDialogPlacement = 0x22;
constexpr uint32_t kDisplayStyle = 0x5002;
// A toggle button whose text is its tool tip.
constexpr uint32_t kButtonStyle = 0x1001002;
constexpr uint8_t kKeySpace = 75, kKeyX = 29;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr const char16_t* kArrangement = u"MM_VOTE_RESULT_PROPERTIES";

bool PickRecordFile(KWSWindow* owner, std::u16string* path)
{
    KDKPtr<KWSFileWindow> picker;
    if (!KDKWindowFactory.IsValid() || !KDKWindowFactory->CreateFileOpenWindow(nullptr, 0, &picker) ||
        !picker.IsValid())
        return false;
    const int32_t type = picker->AddFileType(nullptr, u"Results XML File");
    picker->AddFileTypeExtension(type, u"xml");
    picker->SetFileTypeIndex(type);
    if (picker->DoModal(owner) != 1) return false;
    KDKPtr<KOSString> folder, name;
    if (!picker->GetFileName(&name) || !name.IsValid()) return false;
    const std::u16string chosen = name->GetBuffer();
    // A name is either whole or relative to the chosen folder.
    if (!chosen.empty() && chosen[0] == u'/') *path = chosen;
    else *path = (picker->GetFolder(&folder) && folder.IsValid() ? std::u16string(folder->GetBuffer()) : u"") + chosen;
    return true;
}

} // namespace

KVMVoteViewResultsWindow::PickFile& KVMVoteViewResultsWindow::PickFileHook()
{
    static PickFile pick = PickRecordFile;
    return pick;
}

KVMVoteViewResultsWindow::KVMVoteViewResultsWindow(const char16_t* settingsName, const GUID& type,
                                                   const char16_t* title, const char16_t* dataKey,
                                                   const char16_t* xml)
    : m_type(type),
      m_settingsName(settingsName != nullptr ? settingsName : u""),
      m_dataKey(dataKey != nullptr ? dataKey : u""),
      m_xml(xml != nullptr ? xml : u"")
{
    KDKGetImage(u"IMAGE_EDIT_MODE_ON", &m_editOn);
    KDKGetImage(u"IMAGE_EDIT_MODE_OFF", &m_editOff);
    if (!KDKWindowFactory.IsValid() || !m_listener.IsValid()) return;
    if (!KDKWindowFactory->CreateModalDialogWindow(title != nullptr ? title : u"", 0, 0, 800, 600, kDialogStyle,
                                                   kDialogPlacement, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return;
    }
    m_window->AddListener(m_listener.Get());
}

KVMVoteViewResultsWindow::~KVMVoteViewResultsWindow()
{
    ReleaseControls();
    if (m_window == nullptr) return;
    m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
}

uint32_t KVMVoteViewResultsWindow::Release()
{
    const uint32_t n = --m_refCount;
    if (n == 0) delete this;
    return n;
}

uint32_t KVMVoteViewResultsWindow::RunModal(KWSWindow* parent)
{
    if (m_window == nullptr) return 2;
    AddRef();
    uint32_t result = m_window->DoModal(parent);
    // The dialog could not run.
    if (result == 0xFFFFFFFF) result = 2;
    ReleaseControls();
    Release();
    return result;
}

void KVMVoteViewResultsWindow::ReleaseControls()
{
    if (m_events.IsValid() && m_displaySource.IsValid()) m_events->Detach(m_displaySource.Get());
    m_events.Release();
    m_displaySource.Release();
    m_displayWindow.Release();
    m_display.Release();
    m_button.Release();
    if (m_command != 0xFFFF && KDKWindowSystem.IsValid()) KDKWindowSystem->FreeCommandID(m_command);
    m_command = 0xFFFF;
}

bool KVMVoteViewResultsWindow::IsDisplayWindow(KWSWindow* window) const
{
    return m_displayWindow.IsValid() && KVMSameWindow(window, m_displayWindow.Get());
}

// ---- The display ----------------------------------------------------------------------------------

void KVMVoteViewResultsWindow::SetResultData(const std::u16string& xml)
{
    if (!m_display.IsValid() || m_dataKey.empty()) return;
    m_display->SetProperty(m_dataKey.c_str(), xml.c_str());
    if (m_displayWindow.IsValid()) m_displayWindow->Redraw(0, nullptr);
}

bool KVMVoteViewResultsWindow::LoadXMLFile(const std::u16string& path)
{
    std::string name;
    if (path.empty() || !kpl::Utf16ToUtf8(path, name)) return false;
    std::ifstream file(name, std::ios::binary | std::ios::ate);
    if (!file) return false;
    const std::streamoff size = file.tellg();
    if (size < 2 || static_cast<uint64_t>(size) > kMaxFileSize) return false;
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    // The mark tells the byte order; a file without one is not a record file.
    bool little = false;
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) little = true;
    else if (!(bytes[0] == 0xFE && bytes[1] == 0xFF)) return false;
    std::u16string text;
    text.reserve((bytes.size() - 2) / 2);
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
        const auto unit = little ? static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8)
                                 : static_cast<char16_t>(bytes[at] << 8 | bytes[at + 1]);
        // A NUL would end the text early when it is handed on.
        if (unit == 0) break;
        text += unit;
    }
    SetResultData(text);
    return true;
}

void KVMVoteViewResultsWindow::ToggleEditMode()
{
    KDKPtr<KOSString> mode;
    if (!m_display.IsValid() || !m_display->GetProperty(u"MM_EDIT_MODE", &mode) || !mode.IsValid()) return;
    const bool editing = std::u16string_view(mode->GetBuffer()) == u"TRUE";
    m_display->SetProperty(u"MM_EDIT_MODE", editing ? u"FALSE" : u"TRUE");
    if (m_button.IsValid()) {
        KDKPtr<KWSButtonWindow> button;
        KGSImage* image = editing ? m_editOff.Get() : m_editOn.Get();
        if (image != nullptr && m_button->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)) &&
            button.IsValid())
            button->SetImages(image, nullptr, nullptr, nullptr);
        m_button->SetText(KVMString(editing ? u"STR_EDIT" : u"STR_SAVE").c_str());
    }
    if (m_displayWindow.IsValid()) m_displayWindow->Redraw(0, nullptr);
}

void KVMVoteViewResultsWindow::LoadResultProperties()
{
    if (m_settingsName.empty() || !m_display.IsValid()) return;
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_SYSTEM, kSettingsKey);
    KDKPtr<KOSString> text;
    if (KDKGetSettingText(key.Get(), m_settingsName.c_str(), &text)) m_display->SetProperty(kArrangement, text->GetBuffer());
}

void KVMVoteViewResultsWindow::SaveResultProperties()
{
    KDKPtr<KOSString> text;
    if (m_settingsName.empty() || !m_display.IsValid() || !m_display->GetProperty(kArrangement, &text) ||
        !text.IsValid())
        return;
    KDKPtr<KOSRegistry> key = KDKOpenSettings(KOS_REGISTRY_ROOT_MACHINE, KOS_REGISTRY_SECTION_SYSTEM, kSettingsKey);
    // The text with its terminating NUL.
    const std::u16string value = text->GetBuffer();
    KDKWriteSettingBytes(key.Get(), m_settingsName.c_str(), value.c_str(),
                         static_cast<uint32_t>((value.size() + 1) * sizeof(char16_t)));
}

// ---- Window events --------------------------------------------------------------------------------

void KVMVoteViewResultsWindow::OnInitDialog(KWSWindow* window)
{
    if (!KVMSameWindow(window, m_window) || !KDKWindowFactory.IsValid() || !KDKWindowSystem.IsValid()) return;
    ReleaseControls();
    // 1-2. The edit button.
    m_command = KDKWindowSystem->AllocateCommandID();
    const float buttonWidth = m_editOn.IsValid() ? static_cast<float>(m_editOn->GetWidth()) : 0;
    const float buttonHeight = m_editOn.IsValid() ? static_cast<float>(m_editOn->GetHeight()) : 0;
    KDKWindowFactory->CreateToggleButtonWindow(u"BUTTON_EXIT", 0, 0, buttonWidth, buttonHeight, kButtonStyle, 0,
                                               m_window, m_command, KVMString(u"STR_EDIT").c_str(), m_editOff.Get(),
                                               nullptr, nullptr, nullptr, &m_button);
    // The window's text starts as its name; its label is the tool tip's text.
    if (m_button.IsValid()) m_button->SetText(KVMString(u"STR_EDIT").c_str());

    // 3. The display over the whole client area, without a background of its own.
    float clientWidth = 0, clientHeight = 0;
    m_window->GetClientSize(&clientWidth, &clientHeight);
    if (KVMCreateVoteDisplay(&m_type, &m_display) && m_display.IsValid()) {
        KDKWindowFactory->CreateWindow(u"RESULTS_FLASH_WINDOW", 0, 0, clientWidth, clientHeight, kDisplayStyle, 0,
                                       m_window, &m_displayWindow);
        m_display->SetProperty(u"MM_BACKGROUND", u"FALSE");
        m_display->SetProperty(u"MM_EDIT_MODE", u"FALSE");
        const KMS_SIZE natural = m_display->GetSize();
        m_naturalWidth = natural.width;
        m_naturalHeight = natural.height;
    }
    // 4-6. The stored arrangement, the display's events, the record.
    LoadResultProperties();
    m_events.Attach(new (std::nothrow) KDKEventManager(m_window, m_listener.Get()));
    if (m_events.IsValid() && m_display.IsValid() && m_display->GetEventSource(&m_displaySource) &&
        m_displaySource.IsValid())
        m_events->Attach(m_displaySource.Get());
    SetResultData(m_xml);

    // 7. 80 percent of the monitor, or the natural size scaled into it.
    const KOSRECT monitor = KDKWindowSystem->GetMonitorRect(KWS_MONITOR_AREA_FULL, KDKWindowSystem->GetDefaultMonitor());
    float width = (monitor.right - monitor.left) * 0.8f, height = (monitor.bottom - monitor.top) * 0.8f;
    if (m_naturalWidth != 0 && m_naturalHeight != 0) {
        const float scale = std::min(width / m_naturalWidth, height / m_naturalHeight);
        width = m_naturalWidth * scale;
        height = m_naturalHeight * scale;
    }
    m_window->SetSize(width, height);
    m_window->SetMinimumSize(width / 3, height / 3);
    KDKCenterWindow(m_window);
    OnClientSizeChanged(m_window);
    if (m_displayWindow.IsValid()) m_displayWindow->SetFocus();
}

void KVMVoteViewResultsWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!KVMSameWindow(window, m_window)) return;
    float clientWidth = 0, clientHeight = 0, buttonWidth = 0, buttonHeight = 0;
    m_window->GetClientSize(&clientWidth, &clientHeight);
    if (m_button.IsValid()) m_button->GetSize(&buttonWidth, &buttonHeight);
    float width = std::max(0.0f, clientWidth - buttonWidth - 30);
    float height = std::max(0.0f, clientHeight - buttonHeight - 30);
    KDKKeepAspectRatio(&width, &height, m_naturalWidth, m_naturalHeight);
    if (m_display.IsValid()) m_display->SetSize({width, height});
    if (m_displayWindow.IsValid())
        m_displayWindow->SetBounds((clientWidth - width) / 2, (clientHeight - height) / 2, width, height);
    if (m_button.IsValid()) m_button->SetPosition(clientWidth - buttonWidth - 15, clientHeight - buttonHeight - 15);
}

void KVMVoteViewResultsWindow::OnKeyDown(KWSWindow* window, uint8_t key)
{
    if (!KVMSameWindow(window, m_window) && !IsDisplayWindow(window)) return;
    if (key == kKeySpace) {
        ToggleEditMode();
    } else if (key == kKeyX) {
        std::u16string path;
        if (PickFileHook()(m_window, &path)) LoadXMLFile(path);
    }
}

void KVMVoteViewResultsWindow::OnMouseDown(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (IsDisplayWindow(window)) m_displayWindow->SetFocus();
}

void KVMVoteViewResultsWindow::OnMouseUp(KWSWindow* window, uint8_t key, float x, float y, uint32_t)
{
    if (IsDisplayWindow(window) && m_display.IsValid()) m_display->OnMouseUp(key, x, y);
}

void KVMVoteViewResultsWindow::OnFocusChanged(KWSWindow* window)
{
    // Moving the focus raises focus events of its own, for this window among others.
    if (m_movingFocus || !KVMSameWindow(window, m_window) || !m_window->HasFocus() || !m_displayWindow.IsValid() ||
        m_displayWindow->HasFocus())
        return;
    m_movingFocus = true;
    m_displayWindow->SetFocus();
    m_movingFocus = false;
}

void KVMVoteViewResultsWindow::OnVisibilityChanged(KWSWindow* window)
{
    if (KVMSameWindow(window, m_window) && m_window->IsVisible()) LoadResultProperties();
}

void KVMVoteViewResultsWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (graphics == nullptr || window == nullptr) return;
    float width = 0, height = 0;
    window->GetClientSize(&width, &height);
    if (KVMSameWindow(window, m_window)) {
        graphics->FillRectangle(0, 0, width, height, KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(13)
                                                                               : 0xFFF0F0F0);
    } else if (IsDisplayWindow(window)) {
        graphics->FillRectangle(0, 0, width, height, kWhite);
        if (m_display.IsValid()) m_display->Draw(graphics);
    }
}

void KVMVoteViewResultsWindow::OnCommand(KWSWindow*, uint16_t command)
{
    if (command != 0xFFFF && command == m_command) ToggleEditMode();
}

void KVMVoteViewResultsWindow::OnEvent(KOSEvent* event)
{
    if (event == nullptr) return;
    if (m_events.IsValid() && KDKEventManager::HandleWindowEvent(event, m_events.Get())) return;
    // The display's reports of what the user asked for.
    if (event->GetType() == KOSMakeEventCode(KVMVoteView().multimediaEventType, 2, 1)) {
        if (KVMChangedProperty(event) == kArrangement) {
            SaveResultProperties();
            if (m_displayWindow.IsValid()) m_displayWindow->Redraw(0, nullptr);
        }
        return;
    }
    KDKWindow<KWSModalDialogWindow>::OnEvent(event);
}
