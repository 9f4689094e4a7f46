#include "kic/KICActivityData.h"

#include <algorithm>

#include "KICLessonCommon.h"
#include "kdk/KDKXML.h"
#include "kdk/KDKXMLText.h"
#include "kic/KICActivityItem.h"
#include "kic/KICActivityWizardManagerCallback.h"

namespace {

constexpr char kSource[] = "KICActivityDataDTO";

std::u16string Text(KOSString* text) { return text != nullptr ? std::u16string(text->GetBuffer()) : std::u16string(); }

// The attribute `name` of `element` into `out`; false when missing.
bool Attribute(KOSXMLElement* element, const char16_t* name, KDKString& out)
{
    KDKPtr<KOSString> value;
    if (!element->GetAttribute(name, &value) || !value.IsValid()) return false;
    out = value->GetBuffer();
    return true;
}

// A new element `name` appended to `parent`; null when it cannot be made.
KDKPtr<KOSXMLElement> Append(KOSXMLNode* parent, const char16_t* name)
{
    KDKPtr<KOSXMLElement> element;
    if (!KDKXMLFactory->CreateElement(name, &element) || !element.IsValid() || !parent->AppendChild(element.Get()))
        element.Release();
    return element;
}

void AppendItems(KOSXMLNode* activity, const char16_t* name, const KDKArray<KIC_ACTIVITY_ITEM_DTO>& items)
{
    KDKPtr<KOSXMLElement> list = Append(activity, name);
    if (!list.IsValid()) return;
    for (const KIC_ACTIVITY_ITEM_DTO& item : KICValues(items)) {
        KDKPtr<KOSXMLElement> element = Append(list.Get(), u"ITEM");
        if (!element.IsValid()) continue;
        element->SetAttribute(u"NAME", item.Name.GetBuffer());
        if (!item.Signature.IsEmpty()) element->SetAttribute(u"SIGNATURE", item.Signature.GetBuffer());
    }
}

KIC_ACTIVITY_ITEM_DTO ItemRecord(KICActivityItemDAO* item)
{
    KIC_ACTIVITY_ITEM_DTO record;
    KDKPtr<KOSString> name, signature;
    if (item->GetProperty(KIC_NAME_KEY, &name)) record.Name = Text(name.Get()).c_str();
    if (item->GetImageSignature(&signature)) record.Signature = Text(signature.Get()).c_str();
    return record;
}

} // namespace

KICActivityData::KICActivityData() { m_template.Attach(new KICTemplateInfo()); }

bool KICActivityData::QueryInterface(const GUID* id, void** out) { return KICAnswerQuery(this, id, out, IID_KOSInterface); }

bool KICActivityData::SetSubject(const KDKString& key)
{
    m_subject = key;
    return true;
}

bool KICActivityData::SetSubjectName(const KDKString& name)
{
    m_subjectName = name;
    return true;
}

bool KICActivityData::SetAges(const KDKArray<uint32_t>& ages)
{
    m_ages = ages;
    return true;
}

KDKArray<uint32_t> KICActivityData::GetAges() const
{
    KDKArray<uint32_t> copy = m_ages;
    copy.Create();
    return copy;
}

uint32_t KICActivityData::GetMinAge() const
{
    uint32_t minimum = 100;
    for (uint32_t age : KICValues(m_ages)) minimum = std::min(minimum, age);
    return minimum;
}

uint32_t KICActivityData::GetMaxAge() const
{
    uint32_t maximum = 0;
    for (uint32_t age : KICValues(m_ages)) maximum = std::max(maximum, age);
    return maximum;
}

bool KICActivityData::SetTemplate(KICTemplateInfo* info)
{
    m_template.Attach(info);
    return true;
}

bool KICActivityData::SetTemplatePath(const KDKString& path)
{
    if (!m_template.IsValid()) return false;
    m_template->SetPath(path);
    return m_template->GetPath() == path.GetBuffer();
}

bool KICActivityData::SetFeedback(uint32_t style)
{
    m_feedback = static_cast<uint16_t>(style & 0xFFFFu);
    return true;
}

void KICActivityData::SetTemplatePage(KOMObject* page)
{
    if (page == nullptr) return;
    KOSObject* clone = nullptr;
    if (!page->Clone(&clone) || clone == nullptr) return;
    m_templatePage.Attach(static_cast<KOMObject*>(clone));
}

bool KICActivityData::GetChoicePool(KOSCollection** out) const
{
    if (out == nullptr) return false;
    *out = nullptr;
    KOSObject* clone = nullptr;
    if (m_choicePool.IsValid() && m_choicePool->Clone(&clone)) *out = static_cast<KOSCollection*>(clone);
    return *out != nullptr;
}

bool KICActivityDataDTO::QueryInterface(const GUID* id, void** out)
{
    return KICAnswerQuery(this, id, out, IID_KOSInterface);
}

bool KICActivityDataDTO::SetActivityData(const KDKString& locale, KICActivityData* activity,
                                         KICActivityWizardManagerCallback* manager)
{
    if (activity == nullptr) return false;
    KDKParseVersion(&Version, u"1,0,0,0");
    Locale = locale;
    Subject = activity->GetSubject();
    MinAge = static_cast<int32_t>(activity->GetMinAge());
    MaxAge = static_cast<int32_t>(activity->GetMaxAge());
    KDKPtr<KICTemplateInfo> info = activity->GetTemplate();
    // The template is saved by its id, by which the define step finds it again.
    Template = info.IsValid() ? info->GetId() : KDKString();
    Topics.Clear();
    for (uint32_t t = 0; info.IsValid() && t < info->GetTopicCount(); ++t) {
        const KIC_TOPIC_DATA topic = info->GetTopic(t);
        KIC_TOPIC_DATA_DTO saved;
        saved.CategoryNames.Create();
        bool complete = topic.ChosenAttribute.IsValid();
        const std::u16string name = KICKeyName(topic.ChosenAttribute.Get());
        complete = complete && !name.empty();
        saved.Name = name.c_str();
        for (uint32_t c = 0; complete && c < topic.Categories.GetCount(); ++c) {
            const KDKPtr<KICItem> value = topic.Categories.GetAt(c).ChosenValue;
            const std::u16string key = KICKeyName(value.Get());
            complete = value.IsValid() && !key.empty();
            if (complete) saved.CategoryNames.Add(KDKString(key.c_str()));
        }
        Topics.Add(saved);
        if (!complete) return false;
    }
    Feedback = activity->GetFeedback();
    Objective = activity->GetObjective();
    Mode = activity->GetMode();
    Included.Clear();
    Excluded.Clear();
    ChoicePool.Clear();
    KDKPtr<KOSList> buckets;
    if (manager != nullptr && manager->GetBuckets(&buckets) && buckets.IsValid()) {
        for (int32_t inclusion : {KIC_INCLUSION_INCLUDE, KIC_INCLUSION_EXCLUDE}) {
            KDKArray<KIC_ACTIVITY_ITEM_DTO>& into = inclusion == KIC_INCLUSION_INCLUDE ? Included : Excluded;
            for (KICActivityBucketDAO* bucket : KICElements<KICActivityBucketDAO>(buckets.Get())) {
                KDKPtr<KOSCollection> items;
                if (!manager->GetBucketItems(bucket, Mode, &items, inclusion) || !items.IsValid()) continue;
                for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(items.Get())) into.Add(ItemRecord(item));
            }
        }
    }
    KDKPtr<KOSCollection> pool;
    if (activity->GetChoicePool(&pool))
        for (KICActivityItemDAO* item : KICElements<KICActivityItemDAO>(pool.Get())) ChoicePool.Add(ItemRecord(item));
    return true;
}

bool KICActivityDataDTO::Write(KOSXMLDocument** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    KDKPtr<KOSXMLDocument> document;
    if (!KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateDocument(&document) || !document.IsValid()) return false;
    KDKPtr<KOSXMLElement> activity = Append(document.Get(), u"ACTIVITY");
    if (!activity.IsValid()) return false;
    KDKString number;
    activity->SetAttribute(u"VERSION", u"1,0,0,0");
    activity->SetAttribute(u"LOCALE_ID", Locale.GetBuffer());
    activity->SetAttribute(u"SUBJECT", Subject.GetBuffer());
    number.Format(u"%ld", static_cast<long>(MinAge));
    activity->SetAttribute(u"MIN_AGE", number.GetBuffer());
    number.Format(u"%ld", static_cast<long>(MaxAge));
    activity->SetAttribute(u"MAX_AGE", number.GetBuffer());
    activity->SetAttribute(u"TEMPLATE", Template.GetBuffer());
    activity->SetAttribute(u"MODE", Mode == KIC_ACTIVITY_MODE_IMAGE ? u"IMAGE" : u"TEXT");
    activity->SetAttribute(u"FEEDBACK", Feedback == 0 ? u"IMMEDIATE" : u"DELAYED");
    if (KDKPtr<KOSXMLElement> topics = Append(activity.Get(), u"TOPICS"); topics.IsValid()) {
        for (const KIC_TOPIC_DATA_DTO& topic : KICValues(Topics)) {
            KDKPtr<KOSXMLElement> element = Append(topics.Get(), u"TOPIC");
            if (!element.IsValid()) continue;
            element->SetAttribute(u"NAME", topic.Name.GetBuffer());
            for (const KDKString& category : KICValues(topic.CategoryNames))
                if (KDKPtr<KOSXMLElement> c = Append(element.Get(), u"CATEGORY"); c.IsValid())
                    c->SetAttribute(u"NAME", category.GetBuffer());
        }
    }
    if (!Objective.IsEmpty())
        if (KDKPtr<KOSXMLElement> objective = Append(activity.Get(), u"OBJECTIVE"); objective.IsValid())
            KDKXMLSetText(objective.Get(), Objective.GetBuffer());
    AppendItems(activity.Get(), u"INCLUDE", Included);
    AppendItems(activity.Get(), u"EXCLUDE", Excluded);
    AppendItems(activity.Get(), u"CHOICE_POOL", ChoicePool);
    *out = document.Get();
    document->AddRef();
    return true;
}

bool KICActivityDataDTO::Load(KOSXMLElement* activity)
{
    if (activity == nullptr) return false;
    if (!LoadActivityAttributes(activity) || !LoadTopics(activity)) return false;
    if (!LoadItemList(activity, u"INCLUDE", u"Missing required include element\n", "KICActivityDataDTO::LoadInclude",
                      Included) ||
        !LoadItemList(activity, u"EXCLUDE", u"Missing required exclude element\n", "KICActivityDataDTO::LoadExclude",
                      Excluded) ||
        !LoadItemList(activity, u"CHOICE_POOL", u"Missing required choice pool element\n",
                      "KICActivityDataDTO::LoadChoicePool", ChoicePool))
        return false;
    LoadObjective(activity);
    return true;
}

bool KICActivityDataDTO::LoadActivityAttributes(KOSXMLElement* activity)
{
    static constexpr char kFunction[] = "KICActivityDataDTO::LoadActivityAttributes";
    KDKString version, minimum, maximum, mode, feedback;
    if (!Attribute(activity, u"VERSION", version) || !Attribute(activity, u"LOCALE_ID", Locale) ||
        !Attribute(activity, u"SUBJECT", Subject) || !Attribute(activity, u"MIN_AGE", minimum) ||
        !Attribute(activity, u"MAX_AGE", maximum) || !Attribute(activity, u"TEMPLATE", Template) ||
        !Attribute(activity, u"MODE", mode) || !Attribute(activity, u"FEEDBACK", feedback)) {
        KIC_LOG(kFunction, 2, u"Missing required activity element attribute(s)\n");
        return false;
    }
    KDKParseVersion(&Version, version.GetBuffer());
    // Bounded: a number beyond 32 bits stops at the limit rather than overflowing.
    if (!KICParseDecimal(minimum.GetBuffer(), MinAge) || !KICParseDecimal(maximum.GetBuffer(), MaxAge)) {
        KIC_LOG(kFunction, 2, u"Invalid age attribute values (%ls:%ls)\n", minimum.GetBuffer(), maximum.GetBuffer());
        return false;
    }
    if (mode == u"IMAGE") Mode = KIC_ACTIVITY_MODE_IMAGE;
    else if (mode == u"TEXT") Mode = KIC_ACTIVITY_MODE_TEXT;
    else {
        KIC_LOG(kFunction, 2, u"Invalid activity mode %ls\n", mode.GetBuffer());
        return false;
    }
    if (feedback == u"IMMEDIATE") Feedback = 0;
    else if (feedback == u"DELAYED") Feedback = 1;
    else {
        KIC_LOG(kFunction, 2, u"Invalid feedback style %ls\n", feedback.GetBuffer());
        return false;
    }
    return true;
}

bool KICActivityDataDTO::LoadTopics(KOSXMLElement* activity)
{
    KDKPtr<KOSXMLElement> topics;
    if (!KDKXMLGetChildElement(activity, u"TOPICS", &topics)) {
        KIC_LOG("KICActivityDataDTO::LoadTopics", 2, u"Missing required topics element\n");
        return false;
    }
    Topics.Create();
    for (const auto& element : KDKXMLChildElementList(topics.Get())) {
        if (KDKXMLTagName(element.Get()) != u"TOPIC") continue;
        KIC_TOPIC_DATA_DTO topic;
        topic.CategoryNames.Create();
        if (!Attribute(element.Get(), u"NAME", topic.Name)) return false;
        for (const auto& category : KDKXMLChildElementList(element.Get())) {
            if (KDKXMLTagName(category.Get()) != u"CATEGORY") continue;
            KDKString name;
            if (!Attribute(category.Get(), u"NAME", name)) return false;
            topic.CategoryNames.Add(name);
        }
        Topics.Add(topic);
    }
    return true;
}

bool KICActivityDataDTO::LoadActivityItems(KOSXMLElement* parent, KDKArray<KIC_ACTIVITY_ITEM_DTO>& out)
{
    out.Create();
    for (const auto& element : KDKXMLChildElementList(parent)) {
        if (KDKXMLTagName(element.Get()) != u"ITEM") continue;
        KIC_ACTIVITY_ITEM_DTO item;
        if (!Attribute(element.Get(), u"NAME", item.Name)) {
            KIC_LOG("KICActivityDataDTO::LoadActivityItems", 2, u"Missing required activity item attributes\n");
            return false;
        }
        Attribute(element.Get(), u"SIGNATURE", item.Signature);
        out.Add(item);
    }
    return true;
}

bool KICActivityDataDTO::LoadItemList(KOSXMLElement* activity, const char16_t* name, const char16_t* missing,
                                      const char* function, KDKArray<KIC_ACTIVITY_ITEM_DTO>& out)
{
    KDKPtr<KOSXMLElement> list;
    if (!KDKXMLGetChildElement(activity, name, &list)) {
        KIC_LOG(function, 2, u"%ls", missing);
        return false;
    }
    return LoadActivityItems(list.Get(), out);
}

void KICActivityDataDTO::LoadObjective(KOSXMLElement* activity)
{
    Objective.Clear();
    KDKPtr<KOSXMLElement> objective;
    if (!KDKXMLGetChildElement(activity, u"OBJECTIVE", &objective)) return;
    // The objective is the data of the first CDATA section; plain character data is not read.
    KDKPtr<KOSXMLNode> child;
    objective->GetFirstChild(&child);
    while (child.IsValid()) {
        KDKPtr<KOSXMLCharacterData> data;
        KDKPtr<KOSString> text;
        if (child->GetNodeType() == KOS_XML_CDATA_SECTION_NODE &&
            child->QueryInterface(&IID_KOSXMLCharacterData, reinterpret_cast<void**>(&data)) && data.IsValid()) {
            if (data->GetData(&text) && text.IsValid()) Objective = text->GetBuffer();
            return;
        }
        KDKPtr<KOSXMLNode> next;
        child->GetNextSibling(&next);
        child = next;
    }
}
