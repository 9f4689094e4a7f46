#include "KCMAboutWindow.h"

#include "KCMComponentImpl.h"
#include "KCMSplashWindow.h"
#include "KCMUpdateRows.h"
#include "kdk/KDKModule.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSString.h"
#include "kws/KWSWindowSystem.h"
#include "kws/KWSWindowTable.h"

namespace {

constexpr uint32_t kDialogStyle = KWS_STYLE_CAPTION | KWS_STYLE_SYSTEM_MENU;
// Centred over the owner.
constexpr uint32_t kDialogPlacement = 0x22;
constexpr uint32_t kTitleColour = 0xFF000000;
constexpr float kTitleSize = 12;
// The window system's button-face colour.
constexpr uint32_t kBackgroundColourIndex = 13;

bool SameWindow(KWSWindow* a, KWSWindow* b) { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

template <class T>
void Find(KWSWindow* dialog, const char16_t* name, const GUID& id, KDKPtr<T>& out)
{
    KDKPtr<KWSWindow> window;
    if (dialog->GetElement(name, true, &window) && window.IsValid())
        window->QueryInterface(&id, reinterpret_cast<void**>(&out));
}

} // namespace

KDKPtr<KGSImage> KCMMakeAboutImage(KGSImage* picture, const std::u16string& title, const std::u16string& font,
                                   uint32_t background)
{
    KDKPtr<KGSImage> out;
    if (picture == nullptr || !KDKGraphicsFactory.IsValid() || !KDKGeometryFactory.IsValid()) return out;
    const uint32_t width = picture->GetHeight(), height = picture->GetWidth();
    KDKPtr<KGSGraphics> graphics;
    KDKPtr<KOSTransform> turn;
    if (width == 0 || height == 0 || !KDKGraphicsFactory->CreateBitmapGraphics(width, height, &graphics) ||
        !graphics.IsValid() || !KDKGeometryFactory->CreateRotation(270, &turn) || !turn.IsValid())
        return out;
    graphics->FillRectangle(0, 0, static_cast<float>(width), static_cast<float>(height), background);
    // Turned by 270 degrees the picture lies above the origin; moving it down by its own width
    // (the new height) brings it in.
    turn->Translate(0, static_cast<double>(height));
    graphics->SetTransform(turn.Get());
    graphics->DrawImageAt(picture, 0, 0);
    graphics->SetTransform(nullptr);
    KCMDrawBottomRightText(graphics.Get(), title, font, kTitleSize, kTitleColour, width, height);
    if (graphics->GetImage(&out)) out->AddRef(); // lent by the context
    return out;
}

KCMAboutWindow::KCMAboutWindow(KCMComponentManager* manager, std::u16string componentName, std::u16string title)
    : m_manager(manager), m_componentName(std::move(componentName)), m_title(std::move(title))
{
}

KCMAboutWindow::~KCMAboutWindow()
{
    ReleaseControls();
    if (m_window != nullptr) {
        m_window->RemoveListener(m_listener.Get());
        m_window->Release();
        m_window = nullptr;
    }
}

uint32_t KCMAboutWindow::Run(KWSWindow* parent)
{
    if (m_window != nullptr || !m_manager.IsValid() || !m_listener.IsValid() || !KDKWindowTable.IsValid())
        return kCancelled;
    if (!KDKWindowTable->CreateModalDialogWindow(u"LAYOUT_SOFTWARE_INSTALLED", 0, 0, 0, 0, kDialogStyle,
                                                 kDialogPlacement, &m_window) ||
        m_window == nullptr) {
        m_window = nullptr;
        return kCancelled;
    }
    m_window->AddListener(m_listener.Get());
    uint32_t result = m_window->DoModal(parent);
    ReleaseControls();
    m_window->RemoveListener(m_listener.Get());
    m_window->Release();
    m_window = nullptr;
    if (result == 0xFFFFFFFF) result = kCancelled;
    return result;
}

KCMComponent* KCMAboutWindow::RowComponent(uint16_t row) const
{
    const auto found = m_rows.find(row);
    return found != m_rows.end() ? found->second.Get() : nullptr;
}

void KCMAboutWindow::ReleaseControls()
{
    FreeRows();
    m_grid.Release();
    m_text.Release();
    m_image.Release();
}

void KCMAboutWindow::OnInitDialog(KWSWindow* window)
{
    if (!SameWindow(window, m_window)) return;
    Find(m_window, u"GRID_SOFTWARE_INSTALLED", IID_KWSGridWindow, m_grid);
    Find(m_window, u"TEXT_DESCRIPTION", IID_KWSTextWindow, m_text);
    Find(m_window, u"IMAGE_ABOUT", IID_KWSImageWindow, m_image);
    if (m_image.IsValid()) {
        KDKPtr<KGSImage> picture;
        KDKGetImage(u"IMAGE_ABOUT", &picture);
        const uint32_t background =
            KDKWindowSystem.IsValid() ? KDKWindowSystem->GetSystemColor(kBackgroundColourIndex) : 0xFFFFFFFF;
        KDKPtr<KGSImage> turned = KCMMakeAboutImage(picture.Get(), m_title, KCMDefaultFont(), background);
        if (turned.IsValid()) m_image->SetImage(turned.Get());
    }
    FillGrid();
    OnClientSizeChanged(m_grid.Get());
}

void KCMAboutWindow::FreeRows()
{
    if (KDKWindowSystem.IsValid())
        for (const auto& row : m_rows) KDKWindowSystem->FreeCommandID(row.first);
    m_rows.clear();
}

void KCMAboutWindow::FillGrid()
{
    FreeRows();
    if (!m_grid.IsValid() || !KDKWindowSystem.IsValid()) return;
    m_grid->RemoveAllItems();
    KDKPtr<KOSList> installed;
    if (!m_manager->GetComponents(KCM_STATE_INSTALLED, &installed, true)) return;
    uint16_t selected = KWS_NO_ITEM;
    for (const KDKPtr<KCMComponent>& component : KCMComponentList(installed.Get())) {
        const uint16_t row = KDKWindowSystem->AllocateCommandID();
        if (row == 0) break;
        m_rows[row] = component;
        KDKPtr<KOSString> title, name;
        component->GetTitle(&title);
        KCM_VERSION version{};
        component->GetVersion(&version);
        m_grid->AddItem(row, title.IsValid() ? title->GetBuffer() : u"", nullptr);
        m_grid->SetCellText(row, m_grid->GetColumnID(1), KCMVersionText(version).c_str());
        if (selected == KWS_NO_ITEM ||
            (!m_componentName.empty() && component->GetName(&name) && name.IsValid() &&
             m_componentName == name->GetBuffer()))
            selected = row;
    }
    if (selected != KWS_NO_ITEM) m_grid->SetSelectedItem(selected);
}

void KCMAboutWindow::OnCommand(KWSWindow* window, uint16_t command)
{
    // A button's command names the button as its window, not the dialog.
    if (window == nullptr || m_window == nullptr) return;
    if (command == kCommandOk || command == kCommandCancel) m_window->EndModal(command);
}

void KCMAboutWindow::OnClientSizeChanged(KWSWindow* window)
{
    if (!m_grid.IsValid() || !SameWindow(window, m_grid.Get())) return;
    float width = 0, height = 0;
    m_grid->GetClientSize(&width, &height);
    m_grid->SetColumnWidth(KWS_GRID_FIRST_COLUMN, width - m_grid->GetColumnWidth(m_grid->GetColumnID(1)));
}
