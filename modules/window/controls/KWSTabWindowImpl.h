// The tab window on the native "SysTabControl32" control. Each tab's label, picture index and
// page live in the control's item; the item data holds the page, with one reference.
#pragma once

#include "KWSControlCommon.h"
#include "KWSPictureList.h"
#include "kws/KWSTabWindow.h"

class KWSTabWindowImpl final : public KWSControlCommon<KWSTabWindow> {
public:
    // On the GUI thread (the factory's creator). KWS_TAB_LEFT puts the tabs on the left,
    // KWS_TAB_BOTTOM (or 0x8000000) at the bottom.
    KWSTabWindowImpl(const char16_t* name, float x, float y, float width, float height, uint32_t style,
                     uint32_t placement, KWSWindow* parent);

    bool QueryInterface(const GUID* id, void** out) override;
    uint32_t PreTranslate(kpl::HWND hwnd, kpl::UINT message, kpl::WPARAM wParam, kpl::LPARAM lParam,
                          kpl::LRESULT* result) override;
    // The core's flags plus where the tabs are.
    uint32_t GetStyle() override;

    int32_t GetTabCount() override;
    bool GetTabText(int32_t index, KOSString** out) override;
    bool GetTabImage(int32_t index, KGSImage** out) override;
    bool GetTabWindow(int32_t index, KWSWindow** out) override;
    bool SetTabText(int32_t index, const char16_t* text) override;
    bool SetTabImage(int32_t index, KGSImage* image) override;
    bool SetTabWindow(int32_t index, KWSWindow* page) override;
    bool AddTab(const char16_t* text, KGSImage* image, KWSWindow* page) override;
    bool InsertTab(int32_t index, const char16_t* text, KGSImage* image, KWSWindow* page) override;
    bool RemoveTab(int32_t index) override;
    int32_t GetSelectedTab() override;
    void SetSelectedTab(int32_t index) override;

private:
    ~KWSTabWindowImpl() override = default;

    // Workers, GUI thread.
    kpl::LRESULT Send(kpl::UINT message, kpl::WPARAM wParam = 0, kpl::LPARAM lParam = 0);
    int Count();
    // The tab's picture index and page (borrowed); false when the tab does not exist.
    bool Read(int index, int* picture, KWSWindow** page);
    int AddPicture(KGSImage* image);
    void RemovePicture(int picture);
    bool RemoveWorker(int index);
    void LayOutPage(int index);
    void LayOutPages();
    void TabChanged();

    KWSPictureList m_pictures;
    float m_largestWidth = 0;
    float m_largestHeight = 0;
};
