// The wizard's third step: the library of the activity's buckets (a tab per bucket, the items of
// the chosen one with their inclusion marks) above the choice pool (the items the activity will
// use, each with its bucket's bubble). The step owns the two panels and two grids and is the hub
// they act through: it asks the wizard manager for buckets, items and every change of inclusion
// or of the pool, shows refusals, and stores the mode and the pool when the wizard moves on.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "KICChoicePoolItemDisplay.h"
#include "KICLibraryItemDisplay.h"
#include "KICRefCounted.h"
#include "KICRefineHost.h"
#include "KICRefinePanels.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kic/KICActivityWizardView.h"

class KICRefineActivityStep final : public KICRefCounted<KICActivityWizardView>,
                                    public KDKWindow<KWSWindow>,
                                    public KICRefineHost {
public:
    // Nine numbered bubbles, then the distractors' and the empty entry's.
    static constexpr uint32_t kNamedBubbles = 9;
    static constexpr uint32_t kDistractorsBubble = 9;
    static constexpr uint32_t kEmptyBubble = 10;
    static constexpr float kLibraryHeight = 247;
    static constexpr float kPoolHeight = 140;
    static constexpr float kStripHeight = 63;
    static constexpr uint32_t kLabelColour = 0xFF2668CE;

    explicit KICRefineActivityStep(KICActivityWizardManagerCallback* manager);
    bool QueryInterface(const GUID* id, void** out) override;

    KDKString GetTitle() override { return m_title; }
    int32_t Initialize(KICActivityData* activity, KICActivityDataDTO* saved, bool update) override;
    bool ReleasePanels() override;
    KWSWindow* GetWindow() override { return m_window; }
    void StoreChoices(KICActivityData* activity) override;
    bool Reserved() override { return false; }

    void OnKeyUp(KWSWindow* window, uint8_t key) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

    // What the panels and grids ask.
    KWSWindow* GetStepWindow() override { return m_window; }
    int32_t GetMode() override { return m_mode; }
    void SetMode(int32_t mode) override;
    uint32_t GetCurrentCategory() override { return m_category; }
    void SelectCategory(uint32_t index) override;
    KOSList* GetChoicePool() override { return m_pool.Get(); }
    bool SetChoicePool(KOSList* pool) override;
    bool GetMarkImage(int32_t which, KGSImage** out) override;
    const std::vector<KIC_BUCKET_INFO>& GetBucketInfos() override { return m_buckets; }
    bool FindBucketByCommandId(KICActivityBucketDAO** out, uint16_t commandId) override;
    bool GetBucketImage(const KDKString& name, KGSImage** out) override;
    bool SetInclusion(int32_t inclusion, KWSWindow* source) override;
    void ChangeBucket(KICActivityBucketDAO* bucket) override;
    void Refresh() override;

    // The children, for the wizard's tests.
    KICRefineLibrary* GetLibrary() const { return m_library.Get(); }
    KICLibraryItemDisplay* GetLibraryGrid() const { return m_libraryGrid.Get(); }
    KICRefineChoicePool* GetStrip() const { return m_strip.Get(); }
    KICChoicePoolItemDisplay* GetPoolGrid() const { return m_poolGrid.Get(); }
    KGSImage* GetBubble(uint32_t index) const { return m_bubbles[index].Get(); }
    KOSRECT GetLibraryLabel() const { return m_libraryLabel; }
    KOSRECT GetPoolLabel() const { return m_poolLabel; }

private:
    ~KICRefineActivityStep() override;
    bool RestoreChoicePool(KICActivityDataDTO* saved, bool update);
    bool DrawPool();
    void BuildBucketInfos();
    void CreatePanels();
    void ReleaseChildren();
    void UpdateChoicePool(KOSList* leaving, KOSList* entering);
    void UpdateNext();
    void Message(const char16_t* name);

    KDKString m_localeKey;
    KDKPtr<KICRefineLibrary> m_library;
    KDKPtr<KICLibraryItemDisplay> m_libraryGrid;
    KDKPtr<KICRefineChoicePool> m_strip;
    KDKPtr<KICChoicePoolItemDisplay> m_poolGrid;
    KDKPtr<KICActivityWizardManagerCallback> m_manager;
    KDKPtr<KOSList> m_pool;
    int32_t m_mode = KIC_ACTIVITY_MODE_IMAGE;
    uint32_t m_category = 0;
    std::vector<KIC_BUCKET_INFO> m_buckets;
    KDKString m_title, m_libraryText, m_poolText;
    KOSRECT m_libraryLabel{}, m_poolLabel{};
    KDKString m_font;
    KDKPtr<KGSImage> m_includeMark, m_excludeMark;
    std::array<KDKPtr<KGSImage>, 11> m_bubbles;
};
