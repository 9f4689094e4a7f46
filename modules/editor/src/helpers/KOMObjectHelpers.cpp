#include "KOMObjectHelpers.h"

#include <string>
#include <unordered_set>

#include "KOMHelperSupport.h"
#include "KOMObjectMetadata.h"
#include "kdk/KDKXML.h"
#include "kos/KOSXML.h"

namespace {

bool HoldsVoteQuestion(KOSInterface* item)
{
    KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject);
    return object.IsValid() && HasVoteQuestion(object.Get());
}

// Drops earlier vote questions until only the last one in the list's order is left; answers
// whether one is left.
bool KeepLastVoteQuestion(KOSList* objects)
{
    for (;;) {
        KOSInterface* found = nullptr;
        bool removed = false;
        KDKPtr<KOSEnumeration> items;
        if (!objects->GetEnumeration(&items)) return false;
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr; // borrowed
            if (!items->GetNextElement(&item)) break;
            if (!HoldsVoteQuestion(item)) continue;
            if (found != nullptr) {
                items.Release();
                objects->Remove(found);
                removed = true;
                break;
            }
            found = item;
        }
        if (!removed) return found != nullptr;
    }
}

bool LayerHoldsVoteQuestion(KOMLayerObject* layer)
{
    const uint32_t count = layer->GetChildCount();
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (layer->GetChild(i, &child) && HasVoteQuestion(child.Get())) return true;
    }
    return false;
}

KDKPtr<KOMDocumentObject> DocumentOfLayer(KOMLayerObject* layer)
{
    KDKPtr<KOMObject> page, document;
    if (!layer->GetParent(&page) || !page.IsValid() || !page->GetParent(&document)) return {};
    return KOMQuery<KOMDocumentObject>(document.Get(), IID_KOMDocumentObject);
}

} // namespace

void SetSelectedObjects(KOMLayerObject* layer, KOSList* objects)
{
    if (layer == nullptr || objects == nullptr) return;
    if (!KeepLastVoteQuestion(objects) || !LayerHoldsVoteQuestion(layer)) {
        layer->AddObjects(objects, 1);
        return;
    }
    KDKPtr<KOMDocumentObject> document = DocumentOfLayer(layer);
    if (document.IsValid()) document->BeginUndoGroup();
    RemoveVoteQuestionObject(layer);
    layer->AddObjects(objects, 1);
    if (document.IsValid()) document->EndUndoGroup(0);
}

void SelectSingleObject(KOMLayerObject* layer, KOMObject* object)
{
    KDKPtr<KOSList> list;
    if (object == nullptr || !KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(&list)) return;
    list->AddTail(object);
    SetSelectedObjects(layer, list.Get());
}

bool CopyObjectList(KOSCollection* objects, KOMGroupObject* container, KOSList** out)
{
    *out = nullptr;
    if (!KDKObjectFactory.IsValid() || !KDKObjectFactory->CreateList(out)) return false;
    std::unordered_set<uint32_t> ids;
    KDKPtr<KOSEnumeration> items;
    if (objects != nullptr && objects->GetEnumeration(&items)) {
        while (items->HasMoreElements()) {
            KOSInterface* item = nullptr; // borrowed
            if (!items->GetNextElement(&item)) break;
            if (KDKPtr<KOMObject> object = KOMQuery<KOMObject>(item, IID_KOMObject); object.IsValid())
                ids.insert(object->GetId());
        }
    }
    const uint32_t count = container != nullptr ? container->GetChildCount() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        KDKPtr<KOMObject> child;
        if (container->GetChild(i, &child) && child.IsValid() && ids.contains(child->GetId()))
            (*out)->AddTail(child.Get());
    }
    return true;
}

bool AllHaveFixedAspectRatio(KOSCollection* objects)
{
    KDKPtr<KOSEnumeration> items;
    if (objects == nullptr || !objects->GetEnumeration(&items)) return false;
    bool all = false;
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        if (!items->GetNextElement(&item)) break;
        all = HasFixedAspectRatio(KOMQuery<KOMObject>(item, IID_KOMObject).Get());
        if (!all) break;
    }
    return all;
}

bool WritePropertyValue(const char16_t* type, KOSString* text, KOSObject** out)
{
    *out = nullptr;
    if (text == nullptr) return false;
    const std::u16string kind = KOMText(type);
    if (kind == u"STRING") return text->Clone(out) && *out != nullptr;
    if (kind != u"XML") return false;
    std::u16string xml = KOMText(text);
    for (char16_t& c : xml)
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') c = u' ';
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> element;
    if (!KDKXMLFromString(xml.c_str(), &document) || !document->GetDocumentElement(&element) || !element.IsValid())
        return false;
    document->RemoveChild(element.Get());
    *out = element.Get();
    (*out)->AddRef();
    return true;
}
