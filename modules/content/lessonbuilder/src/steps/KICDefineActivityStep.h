// The wizard's first step: three strips of picture tiles under blue headings (subjects, age
// ranges, templates), each strip a virtual scroll window with the editor's selection manager.
// Picking a subject makes the ranges it has content for available; picking ranges makes the
// templates available; Next is enabled while every strip holds a selection. The choices go into
// the activity data (subject, template, the ranges' ages) and come back from a saved activity.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "KICRefCounted.h"
#include "kdk/KDKArray.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSImage.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kic/KICActivityWizardView.h"
#include "kom/KOMSelectionManager.h"
#include "kws/KWSScrollWindow.h"

class KICDefineActivityStep final : public KICRefCounted<KICActivityWizardView>, public KDKWindow<KWSWindow> {
public:
    enum Strip : uint32_t { SUBJECTS = 0, AGES = 1, TEMPLATES = 2, STRIP_COUNT = 3 };
    // The colours of the headings, the strip frames and the selection marks.
    static constexpr uint32_t kHeadingColour = 0xFF2668CE;
    static constexpr uint32_t kFrameColour = 0xFFD9D9D9;
    static constexpr uint32_t kSelectionFill = 0x192668CE;
    // The size of an entry's picture and the gap after it.
    static constexpr float kPicture = 64;
    static constexpr float kGap = 10;

    explicit KICDefineActivityStep(KICActivityWizardManagerCallback* manager);
    bool QueryInterface(const GUID* id, void** out) override;

    KDKString GetTitle() override { return m_title; }
    int32_t Initialize(KICActivityData* activity, KICActivityDataDTO* saved, bool update) override;
    bool ReleasePanels() override { return false; }
    KWSWindow* GetWindow() override { return m_window; }
    void StoreChoices(KICActivityData* activity) override;
    bool Reserved() override { return false; }

    void OnMouseDown(KWSWindow* window, uint8_t key, float x, float y, uint32_t time) override;
    void OnKeyUp(KWSWindow* window, uint8_t key) override;
    void OnRangeTrack(KWSWindow* window, int32_t position) override;
    void OnRangeTrackEnd(KWSWindow* window, int32_t position) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

    // The pick handlers the strips' selection managers lead to.
    void OnSubjectChosen(uint8_t how);
    void OnAgesChosen(uint8_t how);
    void OnTemplateChosen(uint8_t how);

    // What the step shows, for its owner and the tests.
    float GetCaptionHeight() const { return m_captionHeight; }
    KOSRECT GetHeadingRect(Strip strip) const { return m_strips[strip].heading; }
    KWSVirtualScrollWindow* GetStripWindow(Strip strip) const { return m_strips[strip].window.Get(); }
    KOMSelectionManager* GetSelection(Strip strip) const { return m_strips[strip].selection.Get(); }
    uint32_t GetEntryCount(Strip strip) const { return static_cast<uint32_t>(m_strips[strip].entries.size()); }
    const KIC_DEFINE_ACTIVITY_DATA& GetEntry(Strip strip, uint32_t i) const { return m_strips[strip].entries[i].data; }
    KOSRECT GetPictureRect(Strip strip, uint32_t i) const { return m_strips[strip].entries[i].picture; }
    KOSRECT GetHitRect(Strip strip, uint32_t i) const { return m_strips[strip].entries[i].hit; }
    float GetStripHeight() const { return m_stripHeight; }

private:
    struct Entry {
        KIC_DEFINE_ACTIVITY_DATA data;
        KDKPtr<KGSImage> tile;
        KOSRECT picture{};
        KOSRECT hit{};
    };
    // One strip's selection manager callback: the count and hit rectangles of its entries, a
    // repaint of the whole step and the strip's pick handler after each committed change.
    class StripCallback final : public KOMSelectionManagerCallback {
    public:
        StripCallback(KICDefineActivityStep* step, Strip strip) : m_step(step), m_strip(strip) {}
        virtual ~StripCallback() = default;
        uint32_t GetItemCount() override;
        KOSRECT* GetItemBounds(KOSRECT* out, uint32_t index) override;
        void OnItemActivated(uint32_t) override {}
        void OnContextMenu(float, float) override {}
        void RequestRepaint() override;
        void GetItemHighlightColors(uint32_t, uint32_t, uint32_t*, uint32_t*) override {}
        void OnSelectionTracking() override {}
        void OnSelectionCommitted() override;
        uint32_t FillDragData(KWSClipboard*) override { return 0; }
        void OnDragEnded(KWSClipboard*) override {}
        void OnDeleteItems() override {}
        void MoveSelectedItems(uint32_t) override {}
        void InsertDroppedData(uint32_t, uint8_t, float, float, KWSClipboard*, KOSList*, uint32_t, uint32_t,
                               uint8_t) override {}
        void DrawDropPreview(KGSGraphics*, uint32_t, float, float, KOSList*, uint32_t) override {}
        int32_t ChooseDropEffect(KWSClipboard*, uint32_t, float, float) override { return 0; }
        uint32_t GetAcceptedContentKinds() override { return 0; }
        uint32_t GetReadFlags() override { return 0; }
        uint32_t GetPlacementFlags(uint32_t) override { return 0; }
        bool IsDropDisabled() override { return true; }
        bool GetPointTransform(KOSTransform** out) override;

    private:
        KICDefineActivityStep* m_step;
        Strip m_strip;
    };
    struct StripState {
        std::vector<Entry> entries;
        KDKPtr<KWSVirtualScrollWindow> window;
        std::unique_ptr<StripCallback> callback;
        KDKPtr<KOMSelectionManager> selection;
        KDKString headingText;
        KOSRECT heading{};
        float x = 0, y = 0;
    };

    ~KICDefineActivityStep() override;
    void ComputeLayout();
    void SetEntries(Strip strip, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& list);
    bool LayoutItems(Strip strip);
    bool RenderTile(Entry& entry, float width, float height);
    KOSSIZE ContentSize(Strip strip) const;
    KOSRECT VisibleContentRect(KWSWindow* window) const;
    void DrawStrip(Strip strip, KGSGraphics* graphics, const KOSRECT& update);
    // Templates available (with the taller, scrolling strip when they do not fit) or not.
    void SetTemplatesAvailable(bool available);
    void UpdateNext();
    bool RestoreChoices(KICActivityDataDTO* saved);
    int32_t StripOf(KWSWindow* window) const;
    bool IsStepWindow(KWSWindow* window) const;

    KDKPtr<KICActivityWizardManagerCallback> m_manager;
    KDKString m_title;
    KDKString m_font;
    float m_clientWidth = 0, m_clientHeight = 0;
    float m_stripWidth = 0, m_stripHeight = 0, m_scrollBarHeight = 0;
    float m_captionWidth = 0, m_captionHeight = 0;
    std::array<StripState, STRIP_COUNT> m_strips;
    // The chosen subject, ranges (in strip order) and template.
    std::unique_ptr<KIC_DEFINE_ACTIVITY_DATA> m_subject;
    std::vector<KIC_DEFINE_ACTIVITY_DATA> m_ages;
    std::unique_ptr<KIC_DEFINE_ACTIVITY_DATA> m_template;
};
