// The activity wizard's value records: small structs that travel by value between the wizard
// manager, the template reader, the saved-activity writer and the wizard steps, and sit boxed one
// per element (KDKObject<T>) in the SDK's collections.
//
// Copy rules come from the members: strings clone their text, pointers (KDKPtr) share the object
// with a reference, arrays and maps clone their core collection (making the source's first when
// it has none). Numbers, flags and rectangles are zero by default and copied as they are. Two
// boxed records compare by their bytes, so strings, collections and pointers compare by the
// object they hold: a copy holding a string or a collection is not equal to its source.
#pragma once

#include <cstdint>
#include <vector>

#include "kdk/KDKArray.h"
#include "kdk/KDKMap.h"
#include "kdk/KDKObject.h"
#include "kdk/KDKPtr.h"
#include "kdk/KDKString.h"
#include "kgs/KGSImage.h"
#include "kic/KICContentModel.h"
#include "kic/KICInferenceEngine.h"
#include "kom/KOMObject.h"
#include "kos/KOSGeometry.h"
#include "kws/KWSListWindow.h"

class KICActivityBucket;
class KICActivityItem;

// The values of an SDK array, copied in position order.
template <class T>
std::vector<T> KICValues(const KDKArray<T>& array)
{
    std::vector<T> values;
    values.reserve(array.GetCount());
    for (uint32_t i = 0; i < array.GetCount(); ++i) values.push_back(array.GetAt(i));
    return values;
}

// A topic as the saved activity stores it: the chosen attribute's key and each slot's category.
struct KIC_TOPIC_DATA_DTO {
    KDKString Name;
    KDKArray<KDKString> CategoryNames;
};

// An item as the saved activity stores it (and the key pair by which buckets find an item): the
// entity's key and its picture's signature (empty for an item without a picture).
struct KIC_ACTIVITY_ITEM_DTO {
    KDKString Name;
    KDKString Signature;
};

// One object of a template page: its bounds (left, top, width, height) and the object.
struct KIC_TEMPLATE_OBJECT {
    float Bounds[4] = {0, 0, 0, 0};
    KDKPtr<KOMObject> Object;
};

// One category slot of a template topic.
struct KIC_CATEGORY_DATA {
    uint16_t Reserved = 0;
    uint16_t CaptionObjectIndex = 0;
    KIC_TEMPLATE_OBJECT CaptionObject;
    KDKPtr<KWSListWindow> DropDown;
    KDKArray<KDKPtr<KICItem>> OfferedValues;
    KDKPtr<KICItem> ChosenValue;
    uint16_t AreaObjectIndex = 0;
    KIC_TEMPLATE_OBJECT AreaObject;
    uint32_t AreaFlags = 0;
};

// One topic of a template.
struct KIC_TOPIC_DATA {
    uint16_t Reserved = 0;
    KDKArray<KIC_CATEGORY_DATA> Categories;
    KDKPtr<KICItem> ChosenAttribute;
    KDKPtr<KWSListWindow> DropDown;
    KDKString Caption;
    KDKArray<KDKPtr<KICItem>> OfferedAttributes;
    // Offered value id -> the values related to it.
    KICRelatedValuesMap RelatedValues;
};

// One entry of the define step's subject, age-range and template lists.
struct KIC_DEFINE_ACTIVITY_DATA {
    KDKPtr<KOSInterface> Reserved;
    KDKString ReservedText1;
    KDKString ReservedText2;
    KDKPtr<KGSImage> PreviewImage;
    KDKPtr<KGSImage> DisabledImage;
    int32_t ReservedNumbers[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    KDKString Caption;
    KDKString Key;
    KDKPtr<KGSImage> ShownImage;
    // The template's description.
    KDKPtr<KOSInterface> Template;
    KDKArray<uint32_t> Ages;
    uint8_t Available = 0;
    uint8_t Enabled = 0;
};

// The refine step's bucket entries and grid cells (KIC_BUCKET_INFO, KIC_ITEM_DISPLAY_INFO) are
// declared with the step's panels and grids, over the item and bucket views they hold.

// One item object placed on the review page.
struct KIC_REVIEW_ACTIVITY_DATA {
    KDKPtr<KOMObject> CompanionObject;
    uint8_t Flag = 0;
    KDKPtr<KOMObject> ItemObject;
};
