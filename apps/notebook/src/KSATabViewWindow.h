// KSATabViewWindow: the notebook's dockable side panel. It holds several editor views in one
// content window and shows one at a time; a row of 32 x 32 image buttons along the bottom
// switches between them, and the current tab's text is the panel's heading. It docks at the left
// or right edge of its frame and keeps the document manager's active view in step with the focus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSImage.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMView.h"
#include "kws/KWSDockWindow.h"

inline constexpr uint16_t KSA_NO_TAB = 0xFFFF;

struct KSA_TAB_VIEW {
    uint16_t id;                // the tab's command id, also its button's
    KDKPtr<KOMView> view;       // may be null
    KDKPtr<KWSWindow> window;   // the view's window
    std::u16string text;
    KDKPtr<KGSImage> image;
    KDKPtr<KWSWindow> button;
};

class KSATabViewWindow final : public KOSInterface, public KDKWindow<KWSDockWindow> {
public:
    // `manager` is not counted: it outlives the panel. The dock is made on the manager's host
    // window, at the right edge.
    KSATabViewWindow(KOMDocumentManager* manager, float width, float height);
    ~KSATabViewWindow() override;

    uint32_t AddRef() override { return ++m_refCount; }
    uint32_t Release() override;
    bool QueryInterface(const GUID* id, void** out) override;

    // Adds a tab at `index` (at most the number of tabs) for the view (may be null) and its
    // window (null: the view's own); the image must fit 32 x 32. Nothing is added otherwise.
    void AddTab(KOMView* view, KWSWindow* window, const char16_t* text, KGSImage* image, uint16_t id, uint16_t index);
    // Shows the tab; false when it is already shown (it then only takes the focus) or does not exist.
    bool SelectTab(uint16_t index);
    uint16_t GetTabCount() const { return static_cast<uint16_t>(m_tabs.size()); }
    uint16_t GetTabIndex(uint16_t id) const;
    uint16_t GetTabId(uint16_t index) const;
    uint16_t GetCurrentTab() const { return m_current; }
    void LayoutButtons();
    void BuildButtonImages(KGSImage* image, uint16_t id);

    // The dock (borrowed) and what the main window asks of it.
    KWSDockWindow* Dock() const { return m_dock.Get(); }
    KWSWindow* Content() const { return m_content.Get(); }
    const KSA_TAB_VIEW* Tab(uint16_t index) const { return index < m_tabs.size() ? &m_tabs[index] : nullptr; }
    bool SetVisible(bool visible) { return m_dock.IsValid() && m_dock->SetVisible(visible); }
    bool IsVisible() { return m_dock.IsValid() && m_dock->IsVisible(); }
    bool SetDockLocation(uint32_t location) { return m_dock.IsValid() && m_dock->SetDockState(location, nullptr); }
    uint32_t GetDockLocation() { return m_dock.IsValid() ? m_dock->GetDockState() : 0; }

    void OnFocusChanged(KWSWindow* window) override;
    void OnClientSizeChanged(KWSWindow* window) override;
    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t id) override;

private:
    bool IsContent(KWSWindow* window) const;

    uint32_t m_refCount = 1;
    KOMDocumentManager* m_manager;
    KDKPtr<KWSDockWindow> m_dock;
    KDKPtr<KWSWindow> m_content;
    std::vector<KSA_TAB_VIEW> m_tabs;
    uint16_t m_current = KSA_NO_TAB;
};
