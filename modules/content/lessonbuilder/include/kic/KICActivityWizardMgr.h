// The wizard manager: made by the wizard window for one run and handed to the four steps. It owns
// the activity being built and the data service over the first repository's knowledge and asset
// bases, answers the steps' questions (subjects, the four age ranges, the templates of the
// module's templates folder, topics, categories), orders every list it hands out, shuffles the
// choice pool, and keeps the run's result, current step, title and locale for the window.
#pragma once

#include <cstdint>
#include <memory>

#include "KICRefCounted.h"
#include "kdk/KDKPtr.h"
#include "kic/KICActivityData.h"
#include "kic/KICActivityDataService.h"
#include "kic/KICActivityWizardManagerCallback.h"
#include "kic/KICRepository.h"

// What the manager asks of the window that made it.
class KICActivityWizardHost {
public:
    virtual void EnableNext() = 0;
    virtual void DisableNext() = 0;
    // No reference added; null while no dialog runs.
    virtual KWSModalDialogWindow* GetWizardDialog() = 0;
    virtual KWSWindow* GetWizardPane() = 0;

protected:
    ~KICActivityWizardHost() = default;
};

// The repository manager the module keeps for the wizard (set while the module is initialised).
KDKPtr<KICRepositoryManager>& KICWizardRepositoryManager();

// The number of age ranges, and the pool sizes of each.
inline constexpr uint32_t KIC_AGE_RANGE_COUNT = 4;

// The locale id cut to its first five characters ("en_us_x" -> "en_us").
KDKString KICWizardLocale(const char16_t* locale);

class KICActivityWizardMgr final : public KICRefCounted<KICActivityWizardManagerCallback> {
public:
    // `host` may be null (no window: EnableNext and the like do nothing).
    explicit KICActivityWizardMgr(KICActivityWizardHost* host);
    bool QueryInterface(const GUID* id, void** out) override;

    void EnableNext() override;
    void DisableNext() override;
    KWSModalDialogWindow* GetWizardWindow() override;
    KWSWindow* GetWizardPane() override;
    bool AvailableSubjects(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) override;
    bool AvailableAgeRanges(KDKString subject, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) override;
    bool GetAgeRanges(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) override;
    bool AvailableTemplates(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) override;
    uint32_t AvailableTopics(uint32_t minimumAge, uint32_t maximumAge, uint32_t minimumValueCount,
                             KIC_TOPIC_DATA& topic) override;
    bool AvailableCategories(KIC_TOPIC_DATA& topic) override;
    bool LoadActivityData() override;
    bool GetActivityData(KICActivityData** out) override;
    void RedrawWizard() override;
    KDKString* GetLocale() override { return std::addressof(m_locale); }
    int32_t GetSupportedMode() override;
    KDKString* GetTitle() override { return std::addressof(m_title); }
    void SetTitle(const char16_t* title) override;
    bool FillChoicePool(int32_t mode, KOSCollection** out) override;
    bool ApplySavedChoices(int32_t mode, KICActivityDataDTO* saved, KOSList** out) override;
    bool ReplaceActivityItems(int32_t mode, KICActivityBucketDAO* bucket, uint32_t count, KOSList* items,
                              KOSList** added) override;
    bool GetBuckets(KOSList** out) override;
    bool GetBucketItems(KICActivityBucketDAO* bucket, int32_t mode, KOSCollection** out, int32_t inclusion) override;
    bool SetInclusionSetting(int32_t mode, KOSList* items, int32_t inclusion, KOSList** added,
                             KOSList** removed) override;

    uint32_t GetResult() const { return m_result; }
    bool SetResult(uint32_t result)
    {
        m_result = result;
        return m_result == result;
    }
    uint32_t GetCurrentStep() const { return m_currentStep; }
    // Only steps 0 to 3; true when the current step then is `step`.
    bool SetCurrentStep(uint32_t step);
    // Same count and the same ages in order.
    static bool CompareAgeLists(const KDKArray<uint32_t>& first, const KDKArray<uint32_t>& second);
    // The age range of an age: 5-7 0, 8-10 1, 11-13 2, 14 and above 3; ages below 5 have none
    // (KIC_AGE_RANGE_COUNT).
    static uint32_t AgeRange(uint32_t age);
    // The pool size and the distractor count for a maximum age: 6 and 2 up to age 10 (and for an
    // age outside 5 to 17), 12 and 4 above.
    static void PoolSizes(uint32_t maximumAge, uint32_t& poolSize, uint32_t& distractorCount);
    // Puts the elements in a random order; false for a null or empty collection.
    static bool ShuffleCollection(KOSCollection* collection);
    // The folder the template scan reads (ends with the path separator).
    KDKString GetTemplatesFolder() const;

    // The data service; null without a repository.
    KICActivityDataService* DataService() const { return m_dataService.Get(); }

private:
    ~KICActivityWizardMgr() override = default;
    // An entry of each age range; available ranges marked by `available`.
    void AgeRangeEntries(const bool* available, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out);

    KDKPtr<KOSList> m_fontFamilies;
    KICActivityWizardHost* m_host = nullptr;
    KDKPtr<KICActivityDataService> m_dataService;
    KDKPtr<KICRepository> m_repository;
    KDKPtr<KICActivityData> m_activityData;
    uint32_t m_reserved = 3;
    uint32_t m_currentStep = 0;
    uint32_t m_result = 0;
    KDKString m_locale;
    int32_t m_dataSequence = 0;
    KDKString m_title;
};
