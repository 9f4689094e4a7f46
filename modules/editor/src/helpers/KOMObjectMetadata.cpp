#include "KOMObjectMetadata.h"

#include <string>

#include "KOMHelperSupport.h"
#include "kdk/KDKXML.h"
#include "kom/KOMContainers.h"
#include "kos/KOSXML.h"

namespace {

bool IsContainerType(uint32_t type) { return type == KOM_TYPE_GROUP || type == KOM_TYPE_LAYER || type == KOM_TYPE_PAGE; }

// The first byte of a data item; false when the item is absent or empty.
bool FlagItem(KOMObject* object, const std::u16string& name)
{
    KDKPtr<KOSObject> value;
    if (object == nullptr || !object->GetMetaData(name.c_str(), &value)) return false;
    KDKPtr<KOSData> data = KOMQuery<KOSData>(value.Get(), IID_KOSData);
    if (!data.IsValid() || data->GetSize() == 0 || data->GetBuffer() == nullptr) return false;
    return *static_cast<const uint8_t*>(data->GetBuffer()) != 0;
}

std::u16string PropertyKey(const char16_t* attribute, const char16_t* property)
{
    return u"_" + std::u16string(attribute) + u"_" + KOMText(property);
}

KDKPtr<KOSList> AttachmentList(KOMObject* object)
{
    KDKPtr<KOSObject> value;
    if (!object->GetMetaData(u"ATTACHMENT", &value)) return {};
    return KOMQuery<KOSList>(value.Get(), IID_KOSList);
}

} // namespace

bool HasVoteQuestion(KOMObject* object)
{
    if (object == nullptr) return false;
    if (IsContainerType(object->GetType())) {
        KDKPtr<KOMGroupObject> group = KOMQuery<KOMGroupObject>(object, IID_KOMGroupObject);
        const uint32_t count = group.IsValid() ? group->GetChildCount() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMObject> child;
            if (group->GetChild(i, &child) && HasVoteQuestion(child.Get())) return true;
        }
    }
    KDKPtr<KOSObject> question;
    return object->GetMetaData(u"MM_VOTE_QUESTION", &question);
}

void RemoveVoteQuestionObject(KOMObject* container)
{
    if (container == nullptr) return;
    if (container->GetType() == KOM_TYPE_PAGE) {
        KDKPtr<KOMGroupObject> page = KOMQuery<KOMGroupObject>(container, IID_KOMGroupObject);
        const uint32_t count = page.IsValid() ? page->GetChildCount() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMObject> layer;
            if (page->GetChild(i, &layer) && layer.IsValid() && layer->GetType() == KOM_TYPE_LAYER)
                RemoveVoteQuestionObject(layer.Get());
        }
        return;
    }
    KDKPtr<KOMLayerObject> layer = KOMQuery<KOMLayerObject>(container, IID_KOMLayerObject);
    if (!layer.IsValid()) return;
    const uint32_t count = layer->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (layer->GetChild(i, &child) && HasVoteQuestion(child.Get())) {
            layer->RemoveObject(child.Get());
            return;
        }
    }
}

KOSString* GetPropertyType(KOMObject* object, const char16_t* property)
{
    std::u16string type;
    if (!KOMGetMetaDataText(object, PropertyKey(u"TYPE", property).c_str(), type)) type = u"STRING";
    KOSString* out = nullptr;
    KOMMakeString(type, &out);
    return out;
}

bool IsPropertySerialized(KOMObject* object, const char16_t* property)
{
    return FlagItem(object, PropertyKey(u"SERIALIZE", property));
}

bool IsPropertyReadOnly(KOMObject* object, const char16_t* property)
{
    return FlagItem(object, PropertyKey(u"READ_ONLY", property));
}

void ReadPropertyValue(const char16_t* type, KOSObject* value, KOSString** out)
{
    *out = nullptr;
    if (value == nullptr) return;
    const std::u16string kind = KOMText(type);
    if (kind == u"STRING") {
        KDKPtr<KOSString> text = KOMQuery<KOSString>(value, IID_KOSString);
        KOSObject* copy = nullptr;
        if (text.IsValid() && text->Clone(&copy)) *out = static_cast<KOSString*>(copy);
    } else if (kind == u"XML") {
        KDKPtr<KOSXMLElement> element = KOMQuery<KOSXMLElement>(value, IID_KOSXMLElement);
        KDKPtr<KOSXMLDocument> document;
        KDKPtr<KOSObject> copy;
        if (!element.IsValid() || !KDKXMLFactory.IsValid() || !KDKXMLFactory->CreateDocument(&document) ||
            !element->Clone(&copy))
            return;
        KDKPtr<KOSXMLNode> node = KOMQuery<KOSXMLNode>(copy.Get(), IID_KOSXMLNode);
        if (node.IsValid() && document->AppendChild(node.Get())) KDKXMLToString(document.Get(), out);
    }
}

void MergeAttachmentLists(KOMObject* target, KOMObject* source)
{
    if (target == nullptr || source == nullptr) return;
    KDKPtr<KOSList> from = AttachmentList(source);
    if (!from.IsValid() || from->IsEmpty()) return;
    KDKPtr<KOSList> into = AttachmentList(target);
    if (!into.IsValid() || into->IsEmpty()) {
        target->SetMetaData(u"ATTACHMENT", from.Get(), 0);
        return;
    }
    KDKPtr<KOSEnumeration> items;
    if (!from->GetEnumeration(&items)) return;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        into->AddTail(item);
    }
    target->SetMetaData(u"ATTACHMENT", into.Get(), 0);
}

bool HasFixedAspectRatio(KOMObject* object) { return FlagItem(object, u"FIXED_ASPECT_RATIO"); }

bool HasMetaDataFlag(KOMObject* object, const char16_t* name) { return FlagItem(object, name); }

bool HasMetaDataItem(KOMObject* object, const char16_t* name)
{
    KDKPtr<KOSObject> value;
    return object != nullptr && object->GetMetaData(name, &value) && value.IsValid();
}
