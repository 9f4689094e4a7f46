// What the wizard's steps ask of the wizard manager: the window's Next button and pane, the
// define step's subjects, age ranges and templates, the topic step's attributes and values, and
// the refine step's buckets, choice pool and inclusion changes (forwarded to the data service).
#pragma once

#include <cstdint>

#include "kdk/KDKArray.h"
#include "kdk/KDKString.h"
#include "kic/KICWizardRecords.h"
#include "kos/KOSCollections.h"

class KICActivityBucketDAO;
class KICActivityData;
class KICActivityDataDTO;
class KWSModalDialogWindow;
class KWSWindow;

class KICActivityWizardManagerCallback : public KOSInterface {
public:
    virtual void EnableNext() = 0;
    virtual void DisableNext() = 0;
    // The wizard's dialog and the pane of the step windows; no reference added.
    virtual KWSModalDialogWindow* GetWizardWindow() = 0;
    virtual KWSWindow* GetWizardPane() = 0;
    // The subjects with a text and a picture, sorted by caption; true when any.
    virtual bool AvailableSubjects(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) = 0;
    // The four age ranges, available where the subject has content; false for an empty subject.
    virtual bool AvailableAgeRanges(KDKString subject, KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) = 0;
    // The four age ranges, none available.
    virtual bool GetAgeRanges(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) = 0;
    // The templates of the module's templates folder, sorted by type and name; true when any.
    virtual bool AvailableTemplates(KDKArray<KIC_DEFINE_ACTIVITY_DATA>& out) = 0;
    // Fills the topic's offered attributes: 0, or 1 general error, 2 no translations, 3 no data.
    virtual uint32_t AvailableTopics(uint32_t minimumAge, uint32_t maximumAge, uint32_t minimumValueCount,
                                     KIC_TOPIC_DATA& topic) = 0;
    // Offers the values of the topic's chosen attribute in every category slot.
    virtual bool AvailableCategories(KIC_TOPIC_DATA& topic) = 0;
    // Builds the buckets of the chosen topics; true when they were rebuilt.
    virtual bool LoadActivityData() = 0;
    virtual bool GetActivityData(KICActivityData** out) = 0;
    virtual void RedrawWizard() = 0;
    // The locale id and the wizard's title, the manager's own texts.
    virtual KDKString* GetLocale() = 0;
    virtual int32_t GetSupportedMode() = 0;
    virtual KDKString* GetTitle() = 0;
    virtual void SetTitle(const char16_t* title) = 0;
    // The choice pool, shuffled; false when it is empty.
    virtual bool FillChoicePool(int32_t mode, KOSCollection** out) = 0;
    virtual bool ApplySavedChoices(int32_t mode, KICActivityDataDTO* saved, KOSList** out) = 0;
    virtual bool ReplaceActivityItems(int32_t mode, KICActivityBucketDAO* bucket, uint32_t count, KOSList* items,
                                      KOSList** added) = 0;
    virtual bool GetBuckets(KOSList** out) = 0;
    // The bucket's items sorted by their names in the system locale.
    virtual bool GetBucketItems(KICActivityBucketDAO* bucket, int32_t mode, KOSCollection** out, int32_t inclusion) = 0;
    virtual bool SetInclusionSetting(int32_t mode, KOSList* items, int32_t inclusion, KOSList** added,
                                     KOSList** removed) = 0;
};
