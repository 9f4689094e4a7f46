#include "KSATabViewWindow.h"

#include "kdk/KDKModule.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

constexpr uint32_t kPanelColour = 0xFF3573D7;
constexpr uint32_t kFrameColour = 0xFF000080;
constexpr uint32_t kHeadingColour = 0xFFFFFFFF;
constexpr float kButtonSize = 32;

// A 32 x 32 button picture: the panel colour with the tab's image centred, and optionally the
// foreground drawn over it.
KDKPtr<KGSImage> ButtonImage(KGSImage* image, KGSImage* foreground)
{
    KDKPtr<KGSBitmapImage> bitmap;
    KDKPtr<KGSGraphics> graphics;
    if (!KDKGraphicsFactory.IsValid() ||
        !KDKGraphicsFactory->CreateBitmapImage(32, 32, nullptr, &bitmap) ||
        !KDKGraphicsFactory->CreateImageGraphics(bitmap.Get(), &graphics))
        return {};
    graphics->FillRectangle(0, 0, 32, 32, kPanelColour);
    if (image != nullptr)
        graphics->DrawImageAt(image, 16.0f - static_cast<float>(image->GetWidth()) / 2,
                              16.0f - static_cast<float>(image->GetHeight()) / 2);
    if (foreground != nullptr) graphics->DrawImageAt(foreground, 0, 0);
    graphics.Release();
    return KDKPtr<KGSImage>(bitmap.Get());
}

} // namespace

KSATabViewWindow::KSATabViewWindow(KOMDocumentManager* manager, float width, float height) : m_manager(manager)
{
    KDKPtr<KWSWindow> host;
    if (m_manager == nullptr || !m_manager->GetHostWindow(&host) || !KDKWindowFactory.IsValid()) return;
    KDKPtr<KWSWindow> dock;
    if (!KDKWindowFactory->CreateDockWindow(u"TODO WHY AM I BLANK", 0x9006, 0, 0, width, height, 8, 12, host.Get(),
                                            &dock) ||
        !dock->QueryInterface(&IID_KWSDockWindow, reinterpret_cast<void**>(&m_dock)))
        return;
    if (KDKWindowFactory->CreateWindow(u"TAB_VIEW_WINDOW", 0, 0, width, height, 0x9002, 0, m_dock.Get(), &m_content))
        m_dock->SetContent(m_content.Get());
    m_window = m_dock.Get();
    if (m_listener.IsValid()) m_dock->AddListener(m_listener.Get());
}

KSATabViewWindow::~KSATabViewWindow()
{
    if (m_dock.IsValid()) m_dock->Close();
    if (m_content.IsValid()) m_content->SetVisible(false);
    if (m_dock.IsValid()) m_dock->SetContent(nullptr);
    m_content.Release();
    if (m_dock.IsValid() && m_listener.IsValid()) m_dock->RemoveListener(m_listener.Get());
    m_window = nullptr;
    m_dock.Release();
    m_tabs.clear();
}

uint32_t KSATabViewWindow::Release()
{
    const uint32_t count = --m_refCount;
    if (count == 0) delete this;
    return count;
}

bool KSATabViewWindow::QueryInterface(const GUID* id, void** out)
{
    if (out == nullptr) return false;
    if (id != nullptr && *id == IID_KOSInterface) {
        AddRef();
        *out = static_cast<KOSInterface*>(this);
        return true;
    }
    *out = nullptr;
    return false;
}

void KSATabViewWindow::AddTab(KOMView* view, KWSWindow* window, const char16_t* text, KGSImage* image, uint16_t id,
                              uint16_t index)
{
    if (index > m_tabs.size() || image == nullptr || image->GetWidth() > 32 || image->GetHeight() > 32 ||
        !m_content.IsValid() || !KDKWindowFactory.IsValid())
        return;
    KDKPtr<KWSWindow> button;
    if (!KDKWindowFactory->CreateToggleButtonWindow(u"WINDOW_NOTEBOOK_TAB_BUTTON", 0, 0, kButtonSize, kButtonSize,
                                                    0x1002, 0, m_content.Get(), id, u"", nullptr, nullptr, nullptr,
                                                    nullptr, &button))
        return;
    KDKPtr<KWSWindow> viewWindow(window);
    if (view != nullptr) {
        if (m_manager != nullptr) m_manager->AddView(view);
        if (!viewWindow.IsValid()) view->GetWindow(&viewWindow);
    }
    KDKPtr<KGSImage> copy;
    KDKPtr<KOSObject> cloned;
    if (image->Clone(&cloned) && cloned.IsValid()) cloned->QueryInterface(&IID_KGSImage, reinterpret_cast<void**>(&copy));
    if (!copy.IsValid()) copy = image;
    m_tabs.insert(m_tabs.begin() + index,
                  KSA_TAB_VIEW{id, KDKPtr<KOMView>(view), viewWindow, text != nullptr ? text : u"", copy, button});
    if (m_current != KSA_NO_TAB && index <= m_current) ++m_current;
    KDKPtr<KWSButtonWindow> toggle;
    if (button->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&toggle))) toggle->SetChecked(false);
    if (viewWindow.IsValid()) viewWindow->SetVisible(false);
    BuildButtonImages(image, id);
    OnClientSizeChanged(m_content.Get());
}

void KSATabViewWindow::BuildButtonImages(KGSImage* image, uint16_t id)
{
    const uint16_t index = GetTabIndex(id);
    if (index == KSA_NO_TAB) return;
    KSA_TAB_VIEW& tab = m_tabs[index];
    if (image != nullptr && image != tab.image.Get()) tab.image = image;
    KDKPtr<KGSImage> foreground;
    KDKGetImage(u"IMAGE_TAB_FOREGROUND", &foreground);
    KDKPtr<KGSImage> plain = ButtonImage(tab.image.Get(), nullptr);
    KDKPtr<KGSImage> selected = ButtonImage(tab.image.Get(), foreground.Get());
    KDKPtr<KWSButtonWindow> button;
    if (tab.button.IsValid() &&
        tab.button->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)))
        button->SetImages(plain.Get(), plain.Get(), selected.Get(), plain.Get());
}

bool KSATabViewWindow::SelectTab(uint16_t index)
{
    if (index >= m_tabs.size()) return false;
    if (index == m_current) {
        if (m_tabs[index].window.IsValid()) m_tabs[index].window->SetFocus();
        return false;
    }
    auto setChecked = [](KSA_TAB_VIEW& tab, bool checked) {
        KDKPtr<KWSButtonWindow> button;
        if (tab.button.IsValid() &&
            tab.button->QueryInterface(&IID_KWSButtonWindow, reinterpret_cast<void**>(&button)))
            button->SetChecked(checked);
        if (tab.window.IsValid()) tab.window->SetVisible(checked);
    };
    if (m_current < m_tabs.size()) setChecked(m_tabs[m_current], false);
    m_current = index;
    KSA_TAB_VIEW& tab = m_tabs[index];
    setChecked(tab, true);
    if (m_dock.IsValid()) m_dock->SetText(tab.text.c_str());
    if (tab.window.IsValid()) tab.window->SetFocus();
    if (m_content.IsValid()) m_content->Redraw(0, nullptr);
    return true;
}

uint16_t KSATabViewWindow::GetTabIndex(uint16_t id) const
{
    for (size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].id == id) return static_cast<uint16_t>(i);
    return KSA_NO_TAB;
}

uint16_t KSATabViewWindow::GetTabId(uint16_t index) const
{
    return index < m_tabs.size() ? m_tabs[index].id : KSA_NO_TAB;
}

void KSATabViewWindow::LayoutButtons()
{
    if (!m_content.IsValid()) return;
    float width = 0, height = 0;
    m_content->GetClientSize(&width, &height);
    for (size_t i = 0; i < m_tabs.size(); ++i)
        if (m_tabs[i].button.IsValid())
            m_tabs[i].button->SetPosition(2 + kButtonSize * static_cast<float>(i), height - 33);
}

bool KSATabViewWindow::IsContent(KWSWindow* window) const
{
    return window != nullptr && m_content.IsValid() && window->GetID() == m_content->GetID();
}

void KSATabViewWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!IsContent(window)) return;
    float width = 0, height = 0;
    m_content->GetClientSize(&width, &height);
    for (KSA_TAB_VIEW& tab : m_tabs)
        if (tab.window.IsValid()) tab.window->SetBounds(3, 19, width - 6, height - 56);
    LayoutButtons();
}

void KSATabViewWindow::OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT)
{
    if (!IsContent(window) || graphics == nullptr) return;
    float width = 0, height = 0;
    m_content->GetClientSize(&width, &height);
    graphics->FillRectangle(0, 0, width, height, kPanelColour);
    // On the pixels of (2, 18) and (width - 3, height - 37): the pen is centred on its coordinates.
    graphics->DrawRectangle(2.5f, 18.5f, width - 2.5f, height - 36.5f, kFrameColour, 1, 0, 0, false);
    KDKPtr<KOSString> heading;
    if (m_dock.IsValid() && m_dock->GetText(&heading) && heading.IsValid()) {
        KDKPtr<KOSString> face;
        float size = 9;
        if (KDKWindowSystem.IsValid()) KDKWindowSystem->GetWindowFont(window, &face, &size);
        graphics->DrawText(heading->GetBuffer(), 2, 2, width - 3, 18, face.IsValid() ? face->GetBuffer() : nullptr,
                           size, 0, 0x2 | 0x4, 0x2 | 0x8, kHeadingColour);
    }
}

void KSATabViewWindow::OnCommand(KWSWindow*, uint16_t id)
{
    const uint16_t index = GetTabIndex(id);
    if (index != KSA_NO_TAB) SelectTab(index);
}

void KSATabViewWindow::OnMouseDown(KWSWindow* window, uint8_t, float, float, uint32_t)
{
    if (window != nullptr && !window->HasFocus()) window->SetFocus();
}

void KSATabViewWindow::OnFocusChanged(KWSWindow* window)
{
    if (window == nullptr || !window->HasFocus()) return;
    const KSA_TAB_VIEW* current = Tab(m_current);
    if (m_dock.IsValid() && window->GetID() == m_dock->GetID()) {
        if (current != nullptr && current->view.IsValid() && current->window.IsValid()) current->window->SetFocus();
    } else if (current != nullptr && current->view.IsValid() && m_manager != nullptr) {
        KDKPtr<KOMView> active;
        m_manager->GetActiveView(&active);
        if (active.Get() != current->view.Get()) m_manager->SetActiveView(current->view.Get());
    }
    if (m_dock.IsValid()) m_dock->Redraw(0, nullptr);
}
