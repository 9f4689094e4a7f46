#include "KSASearchWindow.h"

#include <algorithm>

#include "KSAGalleryManager.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kos/KOSString.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSTextWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kChildStyle = KWS_STYLE_FORWARD_EVENTS | KWS_STYLE_VISIBLE;
// The window system's button face colour.
constexpr uint32_t kFaceColor = 13;

// The edit and the button are as high as a line of text with its frame.
constexpr float kControlHeight = 22;

KWS_LAYOUT_PROPERTIES Sized(uint32_t widthUnit, float width)
{
    KWS_LAYOUT_PROPERTIES properties{};
    properties.flags = KWS_LAYOUT_SIZE;
    properties.widthUnit = widthUnit;
    properties.width = width;
    properties.heightUnit = KWS_UNIT_PIXEL;
    properties.height = kControlHeight;
    return properties;
}

} // namespace

std::u16string KSASearchTextOf(std::u16string_view text)
{
    size_t end = text.size();
    while (end > 0 && text[end - 1] == u' ') --end;
    return std::u16string(text.substr(0, end));
}

KSASearchWindow::KSASearchWindow(KWSWindow* parent, KSAGalleryManager* manager) : m_manager(manager)
{
    // 1. The layout window.
    if (!KDKWindowFactory.IsValid() ||
        !KDKWindowFactory->CreateLayoutWindow(u"GALLERY_SEARCH_WINDOW", 0, 0, 30, 30, KWS_STYLE_FORWARD_EVENTS, 0,
                                              parent, &m_window) ||
        m_window == nullptr)
        return;
    // 2. The label, 3. the edit, 4. the cancel button.
    const char16_t* label = KDKGetString(u"STR_GALLERY_SEARCH");
    if (KDKWindowFactory->CreateTextWindow(u"GALLERY_SEARCH_STATIC_WINDOW", 0, 0, 0, 0, kChildStyle, 0, m_window,
                                           label != nullptr ? label : u"Search", &m_label) &&
        m_label.IsValid()) {
        m_window->AddWindow(m_label.Get(), m_window, KWS_POSITION_INSIDE, nullptr);
    }
    if (KDKWindowFactory->CreateEditWindow(u"GALLERY_SEARCH_EDIT_WINDOW", 0, 0, 0, 0, kChildStyle | KWS_STYLE_CLIENT_EDGE,
                                           0, m_window, u"", &m_edit) &&
        m_edit.IsValid()) {
        const KWS_LAYOUT_PROPERTIES properties = Sized(KWS_UNIT_FILL, 0);
        m_window->AddWindow(m_edit.Get(), m_label.IsValid() ? m_label.Get() : m_window,
                            m_label.IsValid() ? KWS_POSITION_AFTER : KWS_POSITION_INSIDE, &properties);
    }
    if (m_label.IsValid() && m_edit.IsValid()) {
        // The label sits level with the middle of the edit.
        KWS_LAYOUT_PROPERTIES level{};
        level.flags = KWS_LAYOUT_VERTICAL;
        level.verticalObject = m_edit.Get();
        level.verticalAlign = KWS_ALIGN_CENTER;
        m_window->SetObjectProperties(m_label.Get(), level);
    }
    // A picture button: a toggle button shows its pictures, and it is unchecked again on its click.
    KDKPtr<KGSImage> image;
    if (!KDKGetImage(u"IMAGE_CANCEL", &image)) image.Release();
    if (KDKWindowFactory->CreateToggleButtonWindow(u"GALLERY_SEARCH_BUTTON_WINDOW", 0, 0, 0, 0,
                                                   kChildStyle | KWS_STYLE_DISABLED, 0, m_window, 0, u"", image.Get(),
                                                   image.Get(), image.Get(), image.Get(), &m_cancel) &&
        m_cancel.IsValid()) {
        const KWS_LAYOUT_PROPERTIES properties = Sized(KWS_UNIT_PIXEL, kControlHeight);
        m_window->AddWindow(m_cancel.Get(), m_edit.IsValid() ? m_edit.Get() : m_window,
                            m_edit.IsValid() ? KWS_POSITION_AFTER : KWS_POSITION_INSIDE, &properties);
    }
    // 5. The pane's height: the lowest bottom edge plus the smallest top offset.
    m_window->UpdateLayout(false);
    float bottom = 0, top = 1e9f;
    for (KWSWindow* control : {m_label.Get(), m_edit.Get(), m_cancel.Get()}) {
        if (control == nullptr) continue;
        float x = 0, y = 0, w = 0, h = 0;
        control->GetPosition(&x, &y);
        control->GetSize(&w, &h);
        bottom = std::max(bottom, y + h);
        top = std::min(top, y);
    }
    float width = 0, height = 0;
    m_window->GetSize(&width, &height);
    if (bottom > 0) m_window->SetSize(width, bottom + std::max(0.0f, top));
    if (m_listener.IsValid()) {
        // The edit's and the button's own events come to this pane too.
        m_window->AddListener(m_listener.Get());
        for (KWSWindow* control : {m_edit.Get(), m_cancel.Get()})
            if (control != nullptr) control->AddListener(m_listener.Get());
    }
    m_window->SetVisible(true);
    m_window->UpdateLayout(false);
}

KSASearchWindow::~KSASearchWindow()
{
    if (m_listener.IsValid())
        for (KWSWindow* control : {m_edit.Get(), m_cancel.Get()})
            if (control != nullptr) control->RemoveListener(m_listener.Get());
    m_label.Release();
    m_edit.Release();
    m_cancel.Release();
    if (m_window != nullptr) {
        if (m_listener.IsValid()) m_window->RemoveListener(m_listener.Get());
        m_window->Close();
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KSASearchWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

std::u16string KSASearchWindow::GetSearchText()
{
    KDKPtr<KWSTextWindow> edit;
    KDKPtr<KOSString> text;
    if (!m_edit.IsValid() || !m_edit->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&edit)) ||
        !edit.IsValid() || !edit->GetWindowText(&text) || !text.IsValid() || text->GetBuffer() == nullptr)
        return {};
    return text->GetBuffer();
}

void KSASearchWindow::SetSearchText(const char16_t* text)
{
    KDKPtr<KWSTextWindow> edit;
    if (!m_edit.IsValid() || !m_edit->QueryInterface(&IID_KWSTextWindow, reinterpret_cast<void**>(&edit)) ||
        !edit.IsValid())
        return;
    // The change event this raises starts no search: the manager clears the text when it opens
    // a folder, and a search from here would open it again.
    m_settingText = true;
    edit->SetWindowText(text);
    m_settingText = false;
    if (m_cancel.IsValid()) m_cancel->SetEnabled(text != nullptr && *text != 0);
}

void KSASearchWindow::ClearSearch()
{
    if (!m_edit.IsValid() || GetSearchText().empty()) return;
    SetSearchText(u"");
    TextChanged();
}

void KSASearchWindow::TextChanged()
{
    const std::u16string text = GetSearchText();
    if (m_manager != nullptr) m_manager->Search(KSASearchTextOf(text));
    if (m_cancel.IsValid()) m_cancel->SetEnabled(!text.empty());
}

void KSASearchWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (Is(window, m_window)) m_window->UpdateLayout(false);
}

void KSASearchWindow::OnEditTextChanged(KWSWindow* window)
{
    if (Is(window, m_edit.Get()) && !m_settingText) TextChanged();
}

void KSASearchWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!Is(window, m_window) || graphics == nullptr || !KDKWindowSystem.IsValid()) return;
    float width = 0, height = 0;
    m_window->GetClientSize(&width, &height);
    graphics->FillRectangle(0, 0, width, height, KDKWindowSystem->GetSystemColor(kFaceColor));
}

void KSASearchWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    if (command != 0 || !Is(window, m_cancel.Get())) return;
    KDKPtr<KWSButtonWindow> button;
    if (m_cancel->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)) && button.IsValid())
        button->SetChecked(false);
    ClearSearch();
}

void KSASearchWindow::OnEvent(KOSEvent* event)
{
    const KSAGalleryManager::CallFrame frame(m_manager);
    KDKWindow<KWSLayoutWindow>::OnEvent(event);
}
