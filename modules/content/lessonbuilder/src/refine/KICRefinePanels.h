// The refine step's two panels. The library panel (upper): one tab per bucket, the picture/word
// filter and the include, exclude and clear buttons for the library grid inside it. The
// choice-pool strip (lower): the refresh button and one bubble button per bucket entry with the
// count of its items in the pool (the empty entry: the free places). Both keep no activity state:
// every click goes to the step.
#pragma once

#include <cstdint>
#include <vector>

#include "KICRefineHost.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kws/KWSButtonWindow.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSListWindow.h"

// The button-face composer the panels draw their faces with (the SDK's, unless a test sets
// another); false when no face can be made.
using KICFaceComposer = bool (*)(const char16_t* text, KGSImage* icon, const char16_t* fontName, float fontSize,
                                 uint32_t colour, uint32_t layout, int32_t width, int32_t height, KGSImage** out);
void KICSetFaceComposer(KICFaceComposer composer);

class KICRefineLibrary final : public KICCountedWindow<KDKWindow<KWSLayoutWindow>> {
public:
    static constexpr float kTabHeight = 26;
    static constexpr float kTabLimit = 150;
    static constexpr float kButtonLimit = 125;

    // `manager` tells whether the items have pictures (the filter then offers them).
    KICRefineLibrary(KICRefineHost* owner, KICActivityWizardManagerCallback* manager, float width, float height,
                     float x, float y);

    void SelectTab(uint32_t index);
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

    KWSLayoutWindow* GetPanelWindow() const { return m_window; }
    KWSWindow* GetElementWindow(const char16_t* name);
    KWSListWindow* GetFilter() const { return m_filter.Get(); }
    uint16_t GetFilterId(bool image) const { return image ? m_imageFilterId : m_textFilterId; }
    const std::vector<KDKPtr<KWSButtonWindow>>& GetTabs() const { return m_tabs; }
    float GetTabWidth() const { return m_tabWidth; }
    // The three buttons: include, exclude, clear.
    KWSButtonWindow* GetButton(uint32_t which) const { return m_buttons[which].Get(); }

private:
    ~KICRefineLibrary() override;
    void CreateButtonFaces();
    void CreateTabs();
    KDKPtr<KGSImage> ComposeTabImage(const char16_t* left, const char16_t* middle, const char16_t* right,
                                     const KDKString& caption, float width);

    KICRefineHost* m_owner;
    KDKPtr<KWSListWindow> m_filter;
    KDKPtr<KWSWindow> m_itemsGroup;
    KDKPtr<KWSButtonWindow> m_buttons[3];
    uint16_t m_imageFilterId = 0, m_textFilterId = 0;
    std::vector<KDKPtr<KWSButtonWindow>> m_tabs;
    float m_tabWidth = 0;
};

class KICRefineChoicePool final : public KICCountedWindow<KDKWindow<KWSWindow>> {
public:
    static constexpr float kBubbleLimit = 90.5f;
    static constexpr float kButtonHeight = 53;

    KICRefineChoicePool(KICRefineHost* owner, float width, float height, float x, float y);

    // Rebuilds the bucket buttons from the step's entries and the pool.
    void UpdateButtons();
    void OnCommand(KWSWindow* window, uint16_t command) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnMouseHover(KWSWindow*, uint8_t, float, float, uint32_t) override {}
    void OnMouseLeave(KWSWindow*) override {}

    KWSWindow* GetPanelWindow() const { return m_window; }
    KWSButtonWindow* GetRefreshButton() const { return m_refresh.Get(); }
    // The bucket buttons with the command id of the entry each stands for and its label.
    struct BucketButton {
        KDKPtr<KWSButtonWindow> button;
        uint16_t commandId = 0;
        KDKString label;
    };
    const std::vector<BucketButton>& GetBucketButtons() const { return m_bucketButtons; }

private:
    ~KICRefineChoicePool() override;
    void CreateRefreshButton();
    void CreateBucketButtons();

    KICRefineHost* m_owner;
    std::vector<BucketButton> m_bucketButtons;
    KDKPtr<KWSButtonWindow> m_refresh;
};
