// The library grid of the refine step: the items of the category the library panel's tab selects,
// as pictures or names with their inclusion marks; a context menu includes, excludes or clears
// the selection through the step. Neither a drag source nor a drop target.
#pragma once

#include "KICItemDisplay.h"
#include "kws/KWSMenuWindow.h"

class KICLibraryItemDisplay final : public KICItemDisplay {
public:
    KICLibraryItemDisplay(KICRefineHost* owner, KICActivityWizardManagerCallback* manager, const KDKString& nameKey,
                          float width, float height, float x, float y, KWSWindow* parent);

    void SetItems(KOSList* items);
    bool SetInclusion(int32_t inclusion, int32_t mode, KOSList** entering, KOSList** leaving);
    // The scrollable area for a client `width`: as many rows as the cells need, at least one column.
    KOSSIZE GetVirtualSize(float width, float height);
    KOMSelectionManager* GetSelection() const { return m_selection.Get(); }

    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnRangeTrackEnd(KWSWindow* window, int32_t position) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void RequestRepaint() override;
    using KICItemDisplay::OnContextMenu;
    void OnContextMenu(float x, float y) override;

    // The menu shown by the last context menu request, while it is shown.
    KWSMenuWindow* GetHeldMenu() const { return m_menu.Get(); }

private:
    ~KICLibraryItemDisplay() override;

    KDKPtr<KWSMenuWindow> m_menu;
};
