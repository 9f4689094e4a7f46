// The content model: the items every content repository hands out (assets, asset groups,
// entities, attributes, values and the facts that join them), the factory that makes them and the
// repository manager through which repository providers and their users meet.
//
// Items are value carriers: a repository fills them through the setters after creation and the
// readers (the gallery, the activity wizard) only read them. An item's untranslated name is kept
// under the key "KEY", its translations under locale ids such as "en_us".
//
// Every operation that hands out an interface or a string hands out a new reference.
#pragma once

#include <cstdint>

#include "kos/KOSCollections.h"
#include "kos/KOSInterface.h"
#include "kos/KOSString.h"

KOS_DEFINE_ID(IID_KICItem, "{01ABF0CE-540D-4378-ADD4-A478ACC11B05}");
KOS_DEFINE_ID(IID_KICAssetData, "{2FC956B8-26BA-49B8-8199-1F50157445A5}");
KOS_DEFINE_ID(IID_KICAssetGroup, "{564B79F6-A79D-4260-BD9F-D96AEA7EC43A}");
KOS_DEFINE_ID(IID_KICFact, "{CF85FBBD-9056-407A-A9EE-C72836CD332F}");
// Also the root service id of the item factory.
KOS_DEFINE_ID(IID_KICItemFactory, "{EE1BDF7D-3CC4-4D5A-AD9F-8124A9ABCAC9}");
// Also the root service id of the repository manager.
KOS_DEFINE_ID(IID_KICRepositoryManager, "{46BBB6EE-3091-4A7D-825B-A8A907D53784}");

class KGSImage;

// Kinds of items (KICItem::GetType).
enum KIC_ITEM_TYPE : uint32_t {
    KIC_ITEM_TYPE_ASSET_DATA = 1,
    KIC_ITEM_TYPE_ASSET_GROUP = 2,
    KIC_ITEM_TYPE_ENTITY = 3,
    KIC_ITEM_TYPE_ATTRIBUTE = 4,
    KIC_ITEM_TYPE_VALUE = 5,
};

// The key under which an item's untranslated name is stored.
inline constexpr char16_t KIC_NAME_KEY[] = u"KEY";

// A packed asset type: primary << 16 | secondary << 8 | tertiary, each level 0-255, 0 meaning
// the type is not refined at that level.
inline constexpr uint32_t KICPackAssetType(uint32_t primary, uint32_t secondary, uint32_t tertiary)
{
    return (primary & 0xFF) << 16 | (secondary & 0xFF) << 8 | (tertiary & 0xFF);
}

class KICItem : public KOSInterface {
public:
    // The repository's row id of the item.
    virtual int32_t GetId() = 0;
    virtual KIC_ITEM_TYPE GetType() = 0;
    // The text stored under `key` (null: the empty key) as a new string; false and `out`
    // untouched when the key was never set.
    virtual bool GetName(const char16_t* key, KOSString** out) = 0;
    virtual bool GetPluralName(const char16_t* key, KOSString** out) = 0;
    // Stores `text` (null: the empty text) under `key`, replacing what was there. Always true.
    virtual bool SetName(const char16_t* key, const char16_t* text) = 0;
    virtual bool SetPluralName(const char16_t* key, const char16_t* text) = 0;
    // The repository that made the item; false and null when it has none.
    virtual bool GetOwner(KOSInterface** out) = 0;
};

// Asset data and asset groups: items with tags.
class KICAsset : public KICItem {
public:
    // True when the exact text (case-sensitive) is a tag already or was appended; false only
    // when the object has no tag list.
    virtual bool AddTag(const char16_t* text) = 0;
    // Removes every tag equal to `text` (null: the empty text); true when one was removed.
    virtual bool RemoveTag(const char16_t* text) = 0;
    // A new list holding the same tag strings.
    virtual bool GetTags(KOSList** out) = 0;
};

class KICAssetData : public KICAsset {
public:
    virtual uint32_t GetAssetType() = 0;
    // The full path of the asset's data file (empty when none was given).
    virtual bool GetDataFile(KOSString** out) = 0;
    virtual bool GetSignature(KOSString** out) = 0;
    virtual bool SetSignature(const char16_t* text) = 0;
    // False and null when the asset has no thumbnail.
    virtual bool GetThumbnail(KGSImage** out) = 0;
    // Keeps a clone of `image`; false and no change for a null image.
    virtual bool SetThumbnail(KGSImage* image) = 0;
    virtual bool GetSource(KOSString** out) = 0;
    virtual bool SetSource(const char16_t* text) = 0;
};

class KICAssetGroup : public KICAsset {};

// A statement that an entity has a value for an attribute (or, negated, that it has not), for a
// subject and an age range in whole years.
class KICFact : public KOSInterface {
public:
    // False and null when the fact holds no such item.
    virtual bool GetEntity(KICItem** out) = 0;
    virtual bool GetAttribute(KICItem** out) = 0;
    virtual bool GetValue(KICItem** out) = 0;
    virtual bool GetSubject(KOSString** out) = 0;
    // Always true.
    virtual bool GetAgeRange(int32_t* minimum, int32_t* maximum) = 0;
    virtual bool IsNegated() = 0;
};

// Makes the items with a reference count of 1; every object holds its owner with a reference.
// False and null only when memory runs out.
class KICItemFactory : public KOSInterface {
public:
    virtual bool CreateAssetData(int32_t id, uint32_t assetType, const char16_t* dataFile, KOSInterface* owner,
                                 KICAssetData** out) = 0;
    virtual bool CreateAssetGroup(int32_t id, KOSInterface* owner, KICAssetGroup** out) = 0;
    virtual bool CreateFact(int32_t id, KICItem* entity, KICItem* attribute, KICItem* value, const char16_t* subject,
                            int32_t minimumAge, int32_t maximumAge, bool negate, KOSInterface* owner,
                            KICFact** out) = 0;
    virtual bool CreateEntity(int32_t id, KOSInterface* owner, KICItem** out) = 0;
    virtual bool CreateAttribute(int32_t id, KOSInterface* owner, KICItem** out) = 0;
    virtual bool CreateValue(int32_t id, KOSInterface* owner, KICItem** out) = 0;
};

// The process-wide registry of repository factories and repositories, each listed in the order
// added (duplicates included). The Get operations hand out a new list holding the same objects;
// their flag is not read.
class KICRepositoryManager : public KOSInterface {
public:
    virtual bool AddRepositoryFactory(KOSInterface* factory) = 0;
    // True whether or not the factory was listed.
    virtual bool RemoveRepositoryFactory(KOSInterface* factory) = 0;
    virtual bool GetRepositoryFactories(KOSList** out, uint32_t flag) = 0;
    virtual bool AddRepository(KOSInterface* repository) = 0;
    virtual bool RemoveRepository(KOSInterface* repository) = 0;
    virtual bool GetRepositories(KOSList** out, uint32_t flag) = 0;
};
