// Activity items: one entity of the knowledge base as a pupil sorts it, with its picture (or, for
// an entity with several pictures, a GROUP of member items, one per picture), its values for the
// activity's topic attributes, the teacher's inclusion setting and whether it sits in the choice
// pool. Buckets own their items; the wizard works on them only through item views, which stop
// answering once the data service has rebuilt its buckets.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "KICRefCounted.h"
#include "kdk/KDKMap.h"
#include "kdk/KDKObject.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kic/KICContentModel.h"
#include "kic/KICRepository.h"

class KGSImage;
class KOMObject;
class KICActivityBucket;
class KICActivityBucketDAO;
class KICActivityDataService;
class KICActivityItem;

// Inclusion settings of an item; the counting and listing operations also take -1 for any.
enum KIC_INCLUSION : int32_t {
    KIC_INCLUSION_ANY = -1,
    KIC_INCLUSION_INCLUDE = 1,
    KIC_INCLUSION_EXCLUDE = 2,
    KIC_INCLUSION_EITHER = 3,
};

// Item types.
enum KIC_ACTIVITY_ITEM_TYPE : int32_t {
    KIC_ACTIVITY_ITEM_INDIVIDUAL = 1,
    KIC_ACTIVITY_ITEM_GROUP = 2,
};

// Activity modes: every item (TEXT) or only items with a picture (IMAGE).
enum KIC_ACTIVITY_MODE : int32_t {
    KIC_ACTIVITY_MODE_TEXT = 1,
    KIC_ACTIVITY_MODE_IMAGE = 2,
};

// Attribute id -> the item's values for that attribute; attributes without a value are absent.
using KICValuesMap = std::map<int32_t, std::vector<KDKPtr<KICItem>>>;
// Items in order, each with a reference.
using KICActivityItemList = std::vector<KDKPtr<KICActivityItem>>;
// Attribute key -> a list of string objects: the keys of the item's values for it.
using KICMetaDataMap = KDKMap<KDKString, KDKPtr<KOSList>, KDKObjectHandler<KDKString>, KDKInterfaceHandler<KOSList>>;

class KICActivityItem final : public KICRefCounted<KOSInterface> {
public:
    // Looks the picture up at once (HasImage): the item has its picture, or has become a GROUP,
    // when the constructor returns. `attributes` is shared: the activity's topic attributes.
    KICActivityItem(const char16_t* locale, KICItem* entity, const KICValuesMap& values, KOSList* attributes,
                    KICActivityBucket* bucket, KICAssetBase* assetBase);
    // A GROUP member: the picture is given and no lookup runs.
    KICActivityItem(const char16_t* locale, KICItem* entity, const KICValuesMap& values, KOSList* attributes,
                    KICActivityBucket* bucket, KICAssetBase* assetBase, KICAssetData* image);
    ~KICActivityItem() override;

    bool QueryInterface(const GUID* id, void** out) override;

    int32_t GetType() const { return m_type; }
    int32_t GetInclusion() const { return m_inclusion; }
    // The current value is accepted as it is; otherwise only 1, 2 and 3; false changes nothing.
    bool SetInclusion(int32_t inclusion);
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected) { m_selected = selected; }
    // The entity's id in the high half, the picture's id (0 without one) in the low half.
    uint64_t GetId();
    // The entity's name under `key` ("KEY": its untranslated key; a locale id: its name).
    bool GetProperty(const char16_t* key, KOSString** out);
    bool GetImageSignature(KOSString** out);
    // The first object of the picture's notebook file.
    bool GetImageObject(KOMObject** out);
    bool GetThumbnail(KGSImage** out);
    // Whether the item has a picture of its own; the lookup runs once per item (a GROUP has none).
    bool HasImage();
    // A GROUP's members, each an INDIVIDUAL item with one picture; empty for other items.
    const KICActivityItemList& GetGroupItems() const { return m_members; }
    bool GetBucket(KICActivityBucket** out);
    KICActivityBucket* Bucket() const { return m_bucket.Get(); }
    KICItem* Entity() const { return m_entity.Get(); }
    const KICValuesMap& Values() const { return m_values; }
    // Attribute key -> the keys of the item's values; false (out emptied) when a value's
    // attribute is not among the activity's attributes.
    bool GetMetaData(KICMetaDataMap& out);
    // One log line describing the item (and one per member of a GROUP).
    void Print();
    // Drops the reference to the bucket (and the members'), breaking the item-bucket cycle.
    void DetachBucket();

private:
    KDKString m_locale;
    KDKPtr<KICItem> m_entity;
    KICValuesMap m_values;
    KDKPtr<KOSList> m_attributes;
    KDKPtr<KICActivityBucket> m_bucket;
    KDKPtr<KICAssetBase> m_assetBase;
    int32_t m_inclusion = KIC_INCLUSION_EITHER;
    bool m_selected = false;
    KDKPtr<KICAssetData> m_image;
    bool m_imageKnown = false;
    int32_t m_type = KIC_ACTIVITY_ITEM_INDIVIDUAL;
    KICActivityItemList m_members;
};

// The view of an item that the data service hands out: every operation answers only while the
// service's sequence number is the one the view was made with.
class KICActivityItemDAO final : public KICRefCounted<KOSInterface> {
public:
    KICActivityItemDAO(KICActivityItem* item, KICActivityBucketDAO* bucket, KICActivityDataService* service,
                       int32_t sequenceNumber);
    ~KICActivityItemDAO() override;

    bool QueryInterface(const GUID* id, void** out) override;
    // False, with a log line, once the service has rebuilt its buckets.
    bool ValidSequenceNumber();
    int32_t GetSequenceNumber() const { return m_sequenceNumber; }
    bool GetBucket(KICActivityBucketDAO** out);
    int32_t GetInclusion();
    uint64_t GetId();
    bool GetProperty(const char16_t* key, KOSString** out);
    bool GetImageSignature(KOSString** out);
    bool GetImageObject(KOMObject** out);
    bool HasImage();
    bool GetThumbnail(KGSImage** out);
    bool GetMetaData(KICMetaDataMap& out);

private:
    friend class KICActivityDataService;
    KDKPtr<KICActivityItem> m_item;
    KDKPtr<KICActivityBucketDAO> m_bucket;
    KICActivityDataService* m_service;
    int32_t m_sequenceNumber;
};
