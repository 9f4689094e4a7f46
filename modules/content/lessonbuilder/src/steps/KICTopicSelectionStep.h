// The wizard's second step: the template's page as a preview, a drop-down per topic of the
// template above it (the knowledge base's topics for the chosen ages), a drop-down per category
// placed over the category's object on the preview (the chosen topic's values), and the feedback
// style (immediate or delayed) below. The choices live in the template's topic records, where the
// wizard window checks them; Next is enabled once no drop-down shows its prompt.
#pragma once

#include <cstdint>
#include <string>

#include "KICRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKWindow.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kic/KICActivityWizardView.h"
#include "kic/KICTemplateInfo.h"
#include "kom/KOMContainers.h"
#include "kws/KWSLayoutWindow.h"
#include "kws/KWSListWindow.h"

class KICTopicSelectionStep final : public KICRefCounted<KICActivityWizardView>, public KDKWindow<KWSWindow> {
public:
    // The largest template page the step extracts.
    static constexpr uint64_t kMaximumPageSize = 64u * 1024 * 1024;
    // The name of the extracted page inside the process's temporary folder.
    static constexpr char16_t kPageFileName[] = u"template-page.ink";

    explicit KICTopicSelectionStep(KICActivityWizardManagerCallback* manager);
    bool QueryInterface(const GUID* id, void** out) override;

    KDKString GetTitle() override { return m_title; }
    int32_t Initialize(KICActivityData* activity, KICActivityDataDTO* saved, bool update) override;
    bool ReleasePanels() override { return false; }
    KWSWindow* GetWindow() override { return m_window; }
    void StoreChoices(KICActivityData* activity) override;
    bool Reserved() override { return false; }

    void OnKeyUp(KWSWindow* window, uint8_t key) override;
    void OnSelectionChanged(KWSWindow* window) override;
    void OnPaint(KWSWindow* window, KGSGraphics* graphics, KOSRECT update) override;

    // Extracts the template's page, binds its objects to the template by index and empties its
    // current layer. False when no page was loaded (the step then holds none).
    bool LoadTemplatePage(KICTemplateInfo* info);
    // What the step shows, for the tests.
    KOMPageObject* GetTemplatePage() const { return m_page.Get(); }
    KWSLayoutWindow* GetTopicLayout() const { return m_topicLayout.Get(); }
    KWSLayoutWindow* GetFeedbackLayout() const { return m_feedbackLayout.Get(); }
    KWSListWindow* GetFeedbackDropDown() const { return m_feedbackDropDown.Get(); }
    KOSTransform* GetPreviewTransform() const { return m_transform.Get(); }
    KOSRECT GetPreviewRect() const { return m_preview; }
    // The height of a closed drop-down.
    float GetDropDownHeight() const { return m_dropDownHeight; }
    uint16_t GetImmediateId() const { return m_immediateId; }
    uint16_t GetDelayedId() const { return m_delayedId; }
    // Places the category drop-downs over their objects through the preview transform; true
    // when any was placed.
    bool PositionCategoryDropDowns();

private:
    ~KICTopicSelectionStep() override;
    void LayoutFeedback();
    void CloseDropDowns();
    int32_t CreateDropDowns();
    uint32_t FillTopicChoices(KIC_TOPIC_DATA& topic);
    void FillCategoryDropDowns(uint32_t topicIndex);
    void ClearConflicts(uint32_t topicIndex, uint32_t categoryIndex, KICItem* value);
    void UpdateNext(bool force);
    bool RestoreChoices(KICActivityDataDTO* saved);
    const char16_t* ItemText(KICItem* item);
    bool IsWindow(KWSWindow* a, KWSWindow* b) const { return a != nullptr && b != nullptr && a->GetID() == b->GetID(); }

    KDKPtr<KICActivityWizardManagerCallback> m_manager;
    float m_clientWidth = 0, m_clientHeight = 0;
    KDKString m_title;
    KOSRECT m_preview{};
    uint16_t m_immediateId = 0, m_delayedId = 0;
    KDKPtr<KWSWindow> m_feedbackText;
    KDKPtr<KWSLayoutWindow> m_feedbackLayout;
    KDKPtr<KWSListWindow> m_feedbackDropDown;
    KDKPtr<KOMPageObject> m_page;
    KDKPtr<KOSTransform> m_transform;
    KDKPtr<KICTemplateInfo> m_template;
    float m_dropDownHeight = 0, m_feedbackHeight = 0;
    KDKPtr<KWSLayoutWindow> m_topicLayout;
    KDKPtr<KWSWindow> m_firstTopicText, m_secondTopicText;
    std::u16string m_itemText;
};
