// The activity the wizard builds (KICActivityData): subject, ages, template, feedback, template
// page, mode, choice pool and objective, filled step by step. Its saved form (KICActivityDataDTO)
// is the ACTIVITY element stored in the page's metadata under "SAVED_ACTIVITY_DATA": the subject,
// ages, template id, mode and feedback as attributes; the topics and categories, the objective,
// the included, excluded and choice-pool items as children. Everything is named by the
// repository's untranslated "KEY" names, so a saved activity reads the same in every language.
//
// <ACTIVITY VERSION="1,0,0,0" LOCALE_ID="en_us" SUBJECT="SCIENCE" MIN_AGE="5" MAX_AGE="10"
//           TEMPLATE="sort-two" MODE="IMAGE" FEEDBACK="IMMEDIATE">
//   <TOPICS><TOPIC NAME="HABITAT"><CATEGORY NAME="SEA"/>...</TOPIC></TOPICS>
//   <OBJECTIVE><![CDATA[...]]></OBJECTIVE>                       (only when there is one)
//   <INCLUDE><ITEM NAME="WHALE" SIGNATURE="..."/></INCLUDE>      (SIGNATURE only when known)
//   <EXCLUDE/><CHOICE_POOL>...</CHOICE_POOL>
// </ACTIVITY>
#pragma once

#include <cstdint>

#include "KICRefCounted.h"
#include "kdk/KDKArray.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kdk/KDKVersion.h"
#include "kic/KICActivityItem.h"
#include "kic/KICTemplateInfo.h"
#include "kic/KICWizardRecords.h"
#include "kos/KOSXML.h"

class KICActivityWizardManagerCallback;

// The page metadata key of the saved activity.
inline constexpr char16_t KIC_SAVED_ACTIVITY_KEY[] = u"SAVED_ACTIVITY_DATA";

class KICActivityData final : public KICRefCounted<KOSInterface> {
public:
    KICActivityData();
    bool QueryInterface(const GUID* id, void** out) override;

    bool SetSubject(const KDKString& key);
    KDKString GetSubject() const { return m_subject; }
    bool SetSubjectName(const KDKString& name);
    KDKString GetSubjectName() const { return m_subjectName; }
    // Keeps a copy.
    bool SetAges(const KDKArray<uint32_t>& ages);
    // A copy; empty when none were set.
    KDKArray<uint32_t> GetAges() const;
    // The smallest of 100 and every age; the largest of 0 and every age.
    uint32_t GetMinAge() const;
    uint32_t GetMaxAge() const;
    // Takes over the caller's reference.
    bool SetTemplate(KICTemplateInfo* info);
    KDKPtr<KICTemplateInfo> GetTemplate() const { return m_template; }
    // Stores the path in the template; true when it then holds it.
    bool SetTemplatePath(const KDKString& path);
    bool SetFeedback(uint32_t style);
    uint16_t GetFeedback() const { return m_feedback; }
    // Keeps a clone of the page; nothing happens for a null page.
    void SetTemplatePage(KOMObject* page);
    KDKPtr<KOMObject> GetTemplatePage() const { return m_templatePage; }
    void SetMode(int32_t mode) { m_mode = mode; }
    int32_t GetMode() const { return m_mode; }
    // Keeps a reference (null: none).
    void SetChoicePool(KOSCollection* pool) { m_choicePool = pool; }
    // A clone of the choice pool; false (out null) when there is none.
    bool GetChoicePool(KOSCollection** out) const;
    void SetObjective(const KDKString& objective) { m_objective = objective; }
    KDKString GetObjective() const { return m_objective; }
    bool IsChanged() const { return m_changed; }
    bool SetChanged(bool changed)
    {
        m_changed = changed;
        return m_changed;
    }

private:
    ~KICActivityData() override = default;

    KDKString m_subject;
    KDKString m_subjectName;
    KDKArray<uint32_t> m_ages;
    KDKPtr<KICTemplateInfo> m_template;
    uint16_t m_feedback = 0;
    KDKPtr<KOMObject> m_templatePage;
    int32_t m_mode = KIC_ACTIVITY_MODE_IMAGE;
    KDKPtr<KOSCollection> m_choicePool;
    KDKString m_objective;
    uint8_t m_flag = 1;
    bool m_changed = false;
};

class KICActivityDataDTO final : public KICRefCounted<KOSInterface> {
public:
    KICActivityDataDTO() = default;
    bool QueryInterface(const GUID* id, void** out) override;

    // Fills every field from the activity: its template's id, topics and categories by key, and
    // the manager's buckets' included and excluded items. False when a topic or a slot has no
    // chosen item with a key.
    bool SetActivityData(const KDKString& locale, KICActivityData* activity, KICActivityWizardManagerCallback* manager);
    // A new document whose element is ACTIVITY; the caller owns it.
    bool Write(KOSXMLDocument** out);
    // Reads an ACTIVITY element; false, logged, at the first part that is missing or invalid.
    bool Load(KOSXMLElement* activity);

    KDK_VERSION Version;
    KDKString Locale;
    KDKString Subject;
    int32_t MinAge = 0;
    int32_t MaxAge = 0;
    KDKString Template;
    KDKArray<KIC_TOPIC_DATA_DTO> Topics;
    int32_t Feedback = 0;
    KDKString Objective;
    int32_t Mode = KIC_ACTIVITY_MODE_IMAGE;
    KDKArray<KIC_ACTIVITY_ITEM_DTO> Included;
    KDKArray<KIC_ACTIVITY_ITEM_DTO> Excluded;
    KDKArray<KIC_ACTIVITY_ITEM_DTO> ChoicePool;

private:
    ~KICActivityDataDTO() override = default;
    bool LoadActivityAttributes(KOSXMLElement* activity);
    bool LoadTopics(KOSXMLElement* activity);
    bool LoadActivityItems(KOSXMLElement* parent, KDKArray<KIC_ACTIVITY_ITEM_DTO>& out);
    bool LoadItemList(KOSXMLElement* activity, const char16_t* name, const char16_t* missing, const char* function,
                      KDKArray<KIC_ACTIVITY_ITEM_DTO>& out);
    void LoadObjective(KOSXMLElement* activity);
};
