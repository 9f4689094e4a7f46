// The content model's items: entities, attributes and values (KICItemImpl), asset data, asset
// groups and facts, and the item factory that makes them. Plain value carriers: they hold what
// the repository put into them and a reference to the repository that made them.
#pragma once

#include <cstdint>

#include "KICRefCounted.h"
#include "kdk/KDKMap.h"
#include "kdk/KDKObject.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kgs/KGSImage.h"
#include "kic/KICContentModel.h"

// What every item holds: id, kind, names and plural names by key, owner. Asset data and groups
// hold one by value and carry their KICItem operations out on it.
class KICItemPart {
public:
    KICItemPart(int32_t id, KIC_ITEM_TYPE type, KOSInterface* owner) : m_id(id), m_type(type), m_owner(owner) {}
    ~KICItemPart();

    int32_t GetId() const { return m_id; }
    KIC_ITEM_TYPE GetType() const { return m_type; }
    bool GetName(const char16_t* key, KOSString** out) const { return Get(m_names, key, out); }
    bool GetPluralName(const char16_t* key, KOSString** out) const { return Get(m_plurals, key, out); }
    bool SetName(const char16_t* key, const char16_t* text) { return Set(m_names, key, text); }
    bool SetPluralName(const char16_t* key, const char16_t* text) { return Set(m_plurals, key, text); }
    bool GetOwner(KOSInterface** out) const;

private:
    using NameMap = KDKMap<KDKString, KDKString>;
    static bool Get(const NameMap& map, const char16_t* key, KOSString** out);
    static bool Set(NameMap& map, const char16_t* key, const char16_t* text);

    int32_t m_id;
    KIC_ITEM_TYPE m_type;
    NameMap m_names;
    NameMap m_plurals;
    KDKPtr<KOSInterface> m_owner;
};

// The KICItem operations of an object that holds a KICItemPart as m_item.
template <class Interface>
class KICItemForward : public KICRefCounted<Interface> {
public:
    int32_t GetId() override { return m_item.GetId(); }
    KIC_ITEM_TYPE GetType() override { return m_item.GetType(); }
    bool GetName(const char16_t* key, KOSString** out) override { return m_item.GetName(key, out); }
    bool GetPluralName(const char16_t* key, KOSString** out) override { return m_item.GetPluralName(key, out); }
    bool SetName(const char16_t* key, const char16_t* text) override { return m_item.SetName(key, text); }
    bool SetPluralName(const char16_t* key, const char16_t* text) override { return m_item.SetPluralName(key, text); }
    bool GetOwner(KOSInterface** out) override { return m_item.GetOwner(out); }

protected:
    KICItemForward(int32_t id, KIC_ITEM_TYPE type, KOSInterface* owner) : m_item(id, type, owner) {}
    KICItemPart m_item;
};

// An entity, attribute or value.
class KICItemImpl final : public KICItemForward<KICItem> {
public:
    KICItemImpl(int32_t id, KIC_ITEM_TYPE type, KOSInterface* owner) : KICItemForward(id, type, owner) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KICItem, IID_KOSInterface);
    }
};

// The tag list of asset data and asset groups: exact texts in insertion order.
class KICTagList {
public:
    KICTagList();
    bool Add(const char16_t* text);
    bool Remove(const char16_t* text);
    bool Get(KOSList** out);

private:
    KDKPtr<KOSList> m_tags;
};

template <class Interface>
class KICAssetForward : public KICItemForward<Interface> {
public:
    bool AddTag(const char16_t* text) override { return m_tags.Add(text); }
    bool RemoveTag(const char16_t* text) override { return m_tags.Remove(text); }
    bool GetTags(KOSList** out) override { return m_tags.Get(out); }

protected:
    using KICItemForward<Interface>::KICItemForward;
    KICTagList m_tags;
};

class KICAssetDataImpl final : public KICAssetForward<KICAssetData> {
public:
    KICAssetDataImpl(int32_t id, uint32_t assetType, const char16_t* dataFile, KOSInterface* owner);
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KICAssetData, IID_KOSInterface);
    }
    uint32_t GetAssetType() override { return m_assetType; }
    bool GetDataFile(KOSString** out) override;
    bool GetSignature(KOSString** out) override;
    bool SetSignature(const char16_t* text) override;
    bool GetThumbnail(KGSImage** out) override;
    bool SetThumbnail(KGSImage* image) override;
    bool GetSource(KOSString** out) override;
    bool SetSource(const char16_t* text) override;

private:
    ~KICAssetDataImpl() override;
    uint32_t m_assetType;
    KDKString m_dataFile;
    KDKString m_signature;
    KDKPtr<KGSImage> m_thumbnail;
    KDKString m_source;
};

class KICAssetGroupImpl final : public KICAssetForward<KICAssetGroup> {
public:
    KICAssetGroupImpl(int32_t id, KOSInterface* owner) : KICAssetForward(id, KIC_ITEM_TYPE_ASSET_GROUP, owner) {}
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KICAssetGroup, IID_KOSInterface);
    }
};

class KICFactImpl final : public KICRefCounted<KICFact> {
public:
    KICFactImpl(int32_t id, KICItem* entity, KICItem* attribute, KICItem* value, const char16_t* subject,
                int32_t minimumAge, int32_t maximumAge, bool negate, KOSInterface* owner);
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KICFact, IID_KOSInterface);
    }
    bool GetEntity(KICItem** out) override { return Hand(m_entity, out); }
    bool GetAttribute(KICItem** out) override { return Hand(m_attribute, out); }
    bool GetValue(KICItem** out) override { return Hand(m_value, out); }
    bool GetSubject(KOSString** out) override;
    bool GetAgeRange(int32_t* minimum, int32_t* maximum) override;
    bool IsNegated() override { return m_negate; }

private:
    ~KICFactImpl() override;
    static bool Hand(const KDKPtr<KICItem>& item, KICItem** out);

    [[maybe_unused]] int32_t m_id; // kept, not handed out
    KDKPtr<KOSInterface> m_owner;
    KDKPtr<KICItem> m_entity;
    KDKPtr<KICItem> m_attribute;
    KDKPtr<KICItem> m_value;
    KDKString m_subject;
    int32_t m_minimumAge;
    int32_t m_maximumAge;
    bool m_negate;
};

class KICItemFactoryImpl final : public KICRefCounted<KICItemFactory> {
public:
    bool QueryInterface(const GUID* id, void** out) override
    {
        return KICAnswerQuery(this, id, out, IID_KICItemFactory, IID_KOSInterface);
    }
    bool CreateAssetData(int32_t id, uint32_t assetType, const char16_t* dataFile, KOSInterface* owner,
                         KICAssetData** out) override;
    bool CreateAssetGroup(int32_t id, KOSInterface* owner, KICAssetGroup** out) override;
    bool CreateFact(int32_t id, KICItem* entity, KICItem* attribute, KICItem* value, const char16_t* subject,
                    int32_t minimumAge, int32_t maximumAge, bool negate, KOSInterface* owner, KICFact** out) override;
    bool CreateEntity(int32_t id, KOSInterface* owner, KICItem** out) override;
    bool CreateAttribute(int32_t id, KOSInterface* owner, KICItem** out) override;
    bool CreateValue(int32_t id, KOSInterface* owner, KICItem** out) override;
};
