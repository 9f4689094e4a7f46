// The wizard's last step: the activity page as a preview with the objective's text box under it.
// Entering the step builds the page from the choices (category captions, the choice pool's items
// at their home locations with the metadata the activity play-back reads, the fixed clip);
// Finish adds the objective panel, the activity regions and the saved activity description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KICRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphics.h"
#include "kic/KICActivityData.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kic/KICActivityWizardView.h"
#include "kom/KOMContainers.h"
#include "kom/KOMObjectFactory.h"
#include "kws/KWSLayoutWindow.h"

class KICActivityItemDAO;

class KICReviewActivityStep final : public KICRefCounted<KICActivityWizardView>, public KDKWindow<KWSWindow> {
public:
    static constexpr int32_t kObjectiveLimit = 450;
    static constexpr float kLargestFont = 26.0f;
    static constexpr float kSmallestFont = 8.0f;
    static constexpr float kCellLimit = 250.0f;
    static constexpr float kPanelWidth = 500.0f;
    // The identifier of the clip placed in the page's bottom-left corner.
    static constexpr char16_t kClipId[] = u"{2741AA6C-AC9A-4639-8B2A-27E59A9EFDA5}";

    // Where the choice pool's items lie: one row below 9 items, else two (the second shifted by
    // half a step for an odd count), cells at most 250 and within the first category's area.
    struct HomeLayout {
        std::vector<KOSRECT> homes;
        uint32_t perRow = 0, rows = 0;
        float cellWidth = 0, cellHeight = 0;
    };
    // `pool` and `firstArea` are x, y, width, height; `firstArea` null when the template has no
    // category. An empty pool has no home locations.
    static HomeLayout LayoutHomes(const float* pool, const float* firstArea, uint32_t count);

    explicit KICReviewActivityStep(KICActivityWizardManagerCallback* manager);
    bool QueryInterface(const GUID* id, void** out) override;

    KDKString GetTitle() override { return m_title; }
    int32_t Initialize(KICActivityData* activity, KICActivityDataDTO* saved, bool update) override;
    bool ReleasePanels() override { return false; }
    KWSWindow* GetWindow() override { return m_window; }
    void StoreChoices(KICActivityData* activity) override;
    bool Reserved() override { return false; }

    void OnKeyDown(KWSWindow* window, uint8_t key) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;
    void OnCommand(KWSWindow* window, uint16_t command) override;

    // What the step built, for the tests.
    KOMPageObject* GetPage() const { return m_page.Get(); }
    KWSWindow* GetTextBox() const { return m_textBox.Get(); }
    KWSWindow* GetHelpButton() const { return m_helpButton.Get(); }
    const std::vector<KOSRECT>& GetHomeLocations() const { return m_homes; }
    uint32_t GetItemsPerRow() const { return m_perRow; }
    float GetItemFontSize() const { return m_itemFontSize; }
    // The largest size from 26 down to 8 at which every word of `text` measures within `limit`
    // (lowered by a step per word), as captions and item names are fitted.
    float FitWords(const std::u16string& text, float limit);
    // The rich text of `text` at `size` points in the default font, trimmed.
    std::u16string RichText(const std::u16string& text, float size, uint32_t flags = 0x10);

private:
    struct ItemRecord {
        KDKPtr<KICActivityItemDAO> item;
        bool picture = false;
        KDKPtr<KOMObject> object;
    };
    struct Caption {
        std::u16string text;
        KOSRECT box{};
        KDKPtr<KOMObject> object;
    };

    ~KICReviewActivityStep() override;
    void PositionObjectiveLayout();
    // The text box as wide as `width` allows beside the label and the help button; the row
    // centred at `top` (below 0: 10 above the bottom).
    void LayoutObjectiveRow(float width, float top);
    void SetupCategoryTextAreas();
    void LayoutHomeLocations(uint32_t count);
    void CreateItemObjects(const std::vector<KDKPtr<KICActivityItemDAO>>& items, int32_t mode);
    void AlignRowsAndAddItems();
    void AddClip();
    KDKPtr<KOMObject> MakeText(const std::u16string& text, float size, const KOSRECT& box);
    float RichWidth(const std::u16string& rich);
    float RichHeight(const std::u16string& rich, float width);
    std::u16string Name(KICItem* item) const;
    std::u16string ObjectiveText();
    void BuildObjectivePanel(const std::u16string& objective);
    void BuildRegions(KICActivityData* activity);
    bool SetPageMetaData(KICActivityData* activity);
    bool EnsureTransform();
    bool IsWindow(KWSWindow* a, KWSWindow* b) const { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

    KDKPtr<KICActivityWizardManagerCallback> m_manager;
    KDKString m_title, m_label, m_font, m_locale;
    float m_clientWidth = 0, m_clientHeight = 0;
    KOSRECT m_previewArea{};  // x, y, width, height
    KDKPtr<KICActivityData> m_data;
    KDKPtr<KOMPageObject> m_page;
    KDKPtr<KOMObjectFactory> m_objects;
    KDKPtr<KOMLayerObject> m_layer;
    std::vector<KOSRECT> m_homes;
    float m_homeWidth = 0, m_homeHeight = 0, m_cellWidth = 0, m_cellHeight = 0;
    uint32_t m_perRow = 0, m_rows = 0;
    KDKPtr<KWSLayoutWindow> m_layout;
    KDKPtr<KWSWindow> m_helpButton, m_labelWindow, m_textBox;
    bool m_first = true;
    KDKPtr<KOSTransform> m_transform;
    std::vector<ItemRecord> m_records;
    float m_itemFontSize = kLargestFont;
    KDKPtr<KGSGraphics> m_measure;
};
