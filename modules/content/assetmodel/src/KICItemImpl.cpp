#include "KICItemImpl.h"

#include <new>

#include <string_view>
#include <vector>

KICItemPart::~KICItemPart() = default;

bool KICItemPart::Get(const NameMap& map, const char16_t* key, KOSString** out)
{
    if (out == nullptr) return false;
    KDKString value;
    if (!map.Lookup(KDKString(key != nullptr ? key : u""), value)) return false;
    // A string of its own: the caller never holds the stored one.
    KOSString* copy = nullptr;
    if (!KICNewString(value.GetBuffer(), &copy)) return false;
    *out = copy;
    return true;
}

bool KICItemPart::Set(NameMap& map, const char16_t* key, const char16_t* text)
{
    map.SetAt(KDKString(key != nullptr ? key : u""), KDKString(text != nullptr ? text : u""));
    return true;
}

bool KICItemPart::GetOwner(KOSInterface** out) const
{
    if (out == nullptr) return false;
    *out = m_owner.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

KICTagList::KICTagList()
{
    if (KDKObjectFactory.IsValid()) KDKObjectFactory->CreateList(&m_tags);
}

namespace {

// Calls `visit` with each tag string of the list until it answers false.
template <class Visit>
void ForEachTag(KOSList* list, Visit visit)
{
    KDKPtr<KOSEnumeration> e;
    if (list == nullptr || !list->GetEnumeration(&e)) return;
    while (e->HasMoreElements()) {
        KOSInterface* element = nullptr; // borrowed
        if (!e->GetNextElement(&element)) break;
        if (!visit(static_cast<KOSString*>(element))) break;
    }
}

bool SameText(KOSString* tag, const char16_t* text)
{
    return std::u16string_view(tag->GetBuffer()) == std::u16string_view(text);
}

} // namespace

bool KICTagList::Add(const char16_t* text)
{
    if (!m_tags.IsValid()) return false;
    if (text == nullptr) text = u"";
    bool present = false;
    ForEachTag(m_tags.Get(), [&](KOSString* tag) { return !(present = SameText(tag, text)); });
    if (present) return true;
    KDKPtr<KOSString> tag;
    if (!KICNewString(text, &tag)) return false;
    m_tags->AddTail(tag.Get());
    return true;
}

bool KICTagList::Remove(const char16_t* text)
{
    if (!m_tags.IsValid()) return false;
    if (text == nullptr) text = u"";
    std::vector<KOSString*> matches;
    ForEachTag(m_tags.Get(), [&](KOSString* tag) {
        if (SameText(tag, text)) matches.push_back(tag);
        return true;
    });
    for (KOSString* tag : matches) m_tags->Remove(tag);
    return !matches.empty();
}

bool KICTagList::Get(KOSList** out)
{
    if (out == nullptr) return false;
    *out = nullptr;
    if (!m_tags.IsValid()) return false;
    KOSObject* copy = nullptr;
    if (!m_tags->Clone(&copy) || copy == nullptr) return false;
    *out = static_cast<KOSList*>(copy);
    return true;
}

KICAssetDataImpl::KICAssetDataImpl(int32_t id, uint32_t assetType, const char16_t* dataFile, KOSInterface* owner)
    : KICAssetForward(id, KIC_ITEM_TYPE_ASSET_DATA, owner), m_assetType(assetType), m_dataFile(dataFile)
{
}

KICAssetDataImpl::~KICAssetDataImpl() = default;

bool KICAssetDataImpl::GetDataFile(KOSString** out) { return KICNewString(m_dataFile.GetBuffer(), out); }
bool KICAssetDataImpl::GetSignature(KOSString** out) { return KICNewString(m_signature.GetBuffer(), out); }
bool KICAssetDataImpl::GetSource(KOSString** out) { return KICNewString(m_source.GetBuffer(), out); }

bool KICAssetDataImpl::SetSignature(const char16_t* text)
{
    m_signature = text;
    return true;
}

bool KICAssetDataImpl::SetSource(const char16_t* text)
{
    m_source = text;
    return true;
}

bool KICAssetDataImpl::GetThumbnail(KGSImage** out)
{
    if (out == nullptr) return false;
    *out = m_thumbnail.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KICAssetDataImpl::SetThumbnail(KGSImage* image)
{
    if (image == nullptr) return false;
    m_thumbnail.Release();
    // A copy of its own: later changes to the caller's image do not reach the asset.
    KOSObject* clone = nullptr;
    if (!image->Clone(&clone) || clone == nullptr) return false;
    m_thumbnail.Attach(static_cast<KGSImage*>(clone));
    return true;
}

KICFactImpl::KICFactImpl(int32_t id, KICItem* entity, KICItem* attribute, KICItem* value, const char16_t* subject,
                         int32_t minimumAge, int32_t maximumAge, bool negate, KOSInterface* owner)
    : m_id(id), m_owner(owner), m_entity(entity), m_attribute(attribute), m_value(value), m_subject(subject),
      m_minimumAge(minimumAge), m_maximumAge(maximumAge), m_negate(negate)
{
}

KICFactImpl::~KICFactImpl() = default;

bool KICFactImpl::Hand(const KDKPtr<KICItem>& item, KICItem** out)
{
    if (out == nullptr) return false;
    *out = item.Get();
    if (*out == nullptr) return false;
    (*out)->AddRef();
    return true;
}

bool KICFactImpl::GetSubject(KOSString** out) { return KICNewString(m_subject.GetBuffer(), out); }

bool KICFactImpl::GetAgeRange(int32_t* minimum, int32_t* maximum)
{
    if (minimum != nullptr) *minimum = m_minimumAge;
    if (maximum != nullptr) *maximum = m_maximumAge;
    return true;
}

namespace {

template <class Out, class Made>
bool Made1(Made* made, Out** out)
{
    if (out == nullptr) {
        if (made != nullptr) made->Release();
        return false;
    }
    *out = made;
    return made != nullptr;
}

} // namespace

bool KICItemFactoryImpl::CreateAssetData(int32_t id, uint32_t assetType, const char16_t* dataFile, KOSInterface* owner,
                                         KICAssetData** out)
{
    return Made1(new (std::nothrow) KICAssetDataImpl(id, assetType, dataFile, owner), out);
}

bool KICItemFactoryImpl::CreateAssetGroup(int32_t id, KOSInterface* owner, KICAssetGroup** out)
{
    return Made1(new (std::nothrow) KICAssetGroupImpl(id, owner), out);
}

bool KICItemFactoryImpl::CreateFact(int32_t id, KICItem* entity, KICItem* attribute, KICItem* value,
                                    const char16_t* subject, int32_t minimumAge, int32_t maximumAge, bool negate,
                                    KOSInterface* owner, KICFact** out)
{
    return Made1(new (std::nothrow)
                     KICFactImpl(id, entity, attribute, value, subject, minimumAge, maximumAge, negate, owner),
                 out);
}

bool KICItemFactoryImpl::CreateEntity(int32_t id, KOSInterface* owner, KICItem** out)
{
    return Made1(new (std::nothrow) KICItemImpl(id, KIC_ITEM_TYPE_ENTITY, owner), out);
}

bool KICItemFactoryImpl::CreateAttribute(int32_t id, KOSInterface* owner, KICItem** out)
{
    return Made1(new (std::nothrow) KICItemImpl(id, KIC_ITEM_TYPE_ATTRIBUTE, owner), out);
}

bool KICItemFactoryImpl::CreateValue(int32_t id, KOSInterface* owner, KICItem** out)
{
    return Made1(new (std::nothrow) KICItemImpl(id, KIC_ITEM_TYPE_VALUE, owner), out);
}
