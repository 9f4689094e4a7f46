#include "kic/KICActivityItem.h"

#include "KICLessonCommon.h"
#include "kgs/KGSImage.h"
#include "kic/KICActivityBucket.h"
#include "kic/KICActivityDataService.h"
#include "kom/KOMObject.h"

namespace {

constexpr char kSource[] = "KICActivityItem";
// The packed type of the pictures an item shows (OBJECT, IMAGE).
constexpr uint32_t kPictureType = 0x10100;

const char16_t* InclusionName(int32_t inclusion)
{
    return inclusion == KIC_INCLUSION_INCLUDE ? u"INCLUDE" : inclusion == KIC_INCLUSION_EXCLUDE ? u"EXCLUDE" : u"EITHER";
}

} // namespace

KICActivityItem::KICActivityItem(const char16_t* locale, KICItem* entity, const KICValuesMap& values,
                                 KOSList* attributes, KICActivityBucket* bucket, KICAssetBase* assetBase)
    : m_locale(locale), m_entity(entity), m_values(values), m_attributes(attributes), m_bucket(bucket),
      m_assetBase(assetBase)
{
    HasImage();
}

KICActivityItem::KICActivityItem(const char16_t* locale, KICItem* entity, const KICValuesMap& values,
                                 KOSList* attributes, KICActivityBucket* bucket, KICAssetBase* assetBase,
                                 KICAssetData* image)
    : m_locale(locale), m_entity(entity), m_values(values), m_attributes(attributes), m_bucket(bucket),
      m_assetBase(assetBase), m_image(image), m_imageKnown(true)
{
}

KICActivityItem::~KICActivityItem() = default;

bool KICActivityItem::QueryInterface(const GUID* id, void** out) { return KICAnswerQuery(this, id, out, IID_KOSInterface); }

bool KICActivityItem::SetInclusion(int32_t inclusion)
{
    if (inclusion == m_inclusion) return true;
    if (inclusion < KIC_INCLUSION_INCLUDE || inclusion > KIC_INCLUSION_EITHER) return false;
    m_inclusion = inclusion;
    return true;
}

uint64_t KICActivityItem::GetId()
{
    const uint64_t entity = m_entity.IsValid() ? static_cast<uint32_t>(m_entity->GetId()) : 0;
    const uint64_t picture = m_image.IsValid() ? static_cast<uint32_t>(m_image->GetId()) : 0;
    return entity << 32 | picture;
}

bool KICActivityItem::GetProperty(const char16_t* key, KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return m_entity.IsValid() && m_entity->GetName(key, out) && *out != nullptr;
}

bool KICActivityItem::GetImageSignature(KOSString** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return m_image.IsValid() && m_image->GetSignature(out) && *out != nullptr;
}

bool KICActivityItem::GetImageObject(KOMObject** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!m_assetBase.IsValid() || !m_image.IsValid()) return false;
    return m_assetBase->GetAssetObject(m_image.Get(), out);
}

bool KICActivityItem::GetThumbnail(KGSImage** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    return HasImage() && m_image->GetThumbnail(out);
}

bool KICActivityItem::HasImage()
{
    if (m_imageKnown) return m_image.IsValid();
    m_imageKnown = true;
    if (!m_assetBase.IsValid() || !m_entity.IsValid()) return false;
    KDKString tag;
    tag.Format(u"[%ls]", KICKeyName(m_entity.Get()).c_str());
    KDKPtr<KOSList> assets;
    if (!m_assetBase->GetAssets(tag.GetBuffer(), kPictureType, 0, m_locale.GetBuffer(), &assets, 1) ||
        !assets.IsValid() || assets->IsEmpty())
        return false;
    const std::vector<KICAssetData*> found = KICElements<KICAssetData>(assets.Get());
    if (found.size() == 1) {
        m_image = found[0];
        return m_image.IsValid();
    }
    // Several pictures: the item stands for one member per picture.
    m_type = KIC_ACTIVITY_ITEM_GROUP;
    m_members.clear();
    for (KICAssetData* asset : found) {
        KDKPtr<KICActivityItem> member;
        member.Attach(new KICActivityItem(m_locale.GetBuffer(), m_entity.Get(), m_values, m_attributes.Get(),
                                          m_bucket.Get(), m_assetBase.Get(), asset));
        m_members.push_back(member);
    }
    return false;
}

bool KICActivityItem::GetBucket(KICActivityBucket** out)
{
    if (out == nullptr) return false;
    *out = m_bucket.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KICActivityItem::GetMetaData(KICMetaDataMap& out)
{
    static constexpr char kFunction[] = "KICActivityItem::GetMetaData";
    out.Clear();
    const std::vector<KICItem*> attributes = KICElements<KICItem>(m_attributes.Get());
    for (const auto& [id, values] : m_values) {
        KICItem* attribute = nullptr;
        for (KICItem* a : attributes)
            if (a != nullptr && a->GetId() == id) {
                attribute = a;
                break;
            }
        if (attribute == nullptr) {
            KIC_LOG(kFunction, 2, u"Attribute not found for ID [%d]\n", id);
            out.Clear();
            return false;
        }
        KDKPtr<KOSList> names;
        names.Attach(KICNewList());
        if (!names.IsValid()) {
            out.Clear();
            return false;
        }
        for (const KDKPtr<KICItem>& value : values) {
            KDKPtr<KOSString> name;
            if (value.IsValid() && KICNewString(KICKeyName(value.Get()).c_str(), &name)) names->AddTail(name.Get());
        }
        out.SetAt(KDKString(KICKeyName(attribute).c_str()), names);
    }
    return true;
}

void KICActivityItem::Print()
{
    static constexpr char kFunction[] = "KICActivityItem::Print";
    std::u16string bucket = m_bucket.IsValid() ? m_bucket->Property(KIC_NAME_KEY) : std::u16string();
    if (bucket.empty()) bucket = u"Invalid";
    KIC_LOG(kFunction, 0,
            u"ActivityItem [Entity=%ls] [Bucket=%ls] [Inclusion=%ls] [Selected=%ls] [HasImage=%ls] [Type=%ls]\n",
            KICKeyName(m_entity.Get()).c_str(), bucket.c_str(), InclusionName(m_inclusion),
            m_selected ? u"TRUE" : u"FALSE", !m_imageKnown ? u"NoIdea" : m_image.IsValid() ? u"TRUE" : u"FALSE",
            m_type == KIC_ACTIVITY_ITEM_INDIVIDUAL ? u"INDIVIDUAL" : u"GROUP");
    for (const KDKPtr<KICActivityItem>& member : m_members) member->Print();
}

void KICActivityItem::DetachBucket()
{
    for (const KDKPtr<KICActivityItem>& member : m_members) member->DetachBucket();
    m_bucket.Release();
}

// ---- Item views -------------------------------------------------------------------------------

KICActivityItemDAO::KICActivityItemDAO(KICActivityItem* item, KICActivityBucketDAO* bucket,
                                       KICActivityDataService* service, int32_t sequenceNumber)
    : m_item(item), m_bucket(bucket), m_service(service), m_sequenceNumber(sequenceNumber)
{
}

KICActivityItemDAO::~KICActivityItemDAO() = default;

bool KICActivityItemDAO::QueryInterface(const GUID* id, void** out) { return KICAnswerQuery(this, id, out, IID_KOSInterface); }

bool KICActivityItemDAO::ValidSequenceNumber()
{
    return m_service != nullptr &&
           m_service->ViewIsCurrent(m_sequenceNumber, "KICActivityItemDAO", "KICActivityItemDAO::ValidSequenceNumber");
}

bool KICActivityItemDAO::GetBucket(KICActivityBucketDAO** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!ValidSequenceNumber() || !m_bucket.IsValid()) return false;
    *out = m_bucket.Get();
    (*out)->AddRef();
    return true;
}

int32_t KICActivityItemDAO::GetInclusion() { return ValidSequenceNumber() ? m_item->GetInclusion() : 0; }
uint64_t KICActivityItemDAO::GetId() { return ValidSequenceNumber() ? m_item->GetId() : 0; }
bool KICActivityItemDAO::GetProperty(const char16_t* key, KOSString** out)
{
    return ValidSequenceNumber() && m_item->GetProperty(key, out);
}
bool KICActivityItemDAO::GetImageSignature(KOSString** out)
{
    return ValidSequenceNumber() && m_item->GetImageSignature(out);
}
bool KICActivityItemDAO::GetImageObject(KOMObject** out) { return ValidSequenceNumber() && m_item->GetImageObject(out); }
bool KICActivityItemDAO::HasImage() { return ValidSequenceNumber() && m_item->HasImage(); }
bool KICActivityItemDAO::GetThumbnail(KGSImage** out) { return ValidSequenceNumber() && m_item->GetThumbnail(out); }
bool KICActivityItemDAO::GetMetaData(KICMetaDataMap& out) { return ValidSequenceNumber() && m_item->GetMetaData(out); }
