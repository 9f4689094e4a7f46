#include "KOMVoteQuestionBlock.h"

#include "kdk/KDKCore.h"
#include "kdk/KDKXML.h"
#include "kgs/KGSImage.h"
#include "kpl/format.h"

namespace {

const char16_t* TypeOf(const KOMExamViewQuestion& question)
{
    if (question.kind == KOM_EXAMVIEW_TRUE_FALSE) return u"TF";
    if (question.kind != KOM_EXAMVIEW_MULTIPLE_CHOICE) return u"";
    switch (question.answers.size()) {
    case 2: return u"AB";
    case 3: return u"ABC";
    case 4: return u"ABCD";
    case 5: return u"ABCDE";
    default: return u"";
    }
}

KDKPtr<KOSXMLElement> NewElement(const char16_t* name)
{
    KDKPtr<KOSXMLElement> element;
    if (KDKXMLFactory.IsValid()) KDKXMLFactory->CreateElement(name, &element);
    return element;
}

// Appends the joined items as the element's one text node.
void AppendItemsText(KOSXMLElement* element, KOSList* items, int32_t& pictureCounter)
{
    KDKPtr<KOSString> text;
    KDKPtr<KOSXMLCharacterData> node;
    if (JoinItemsText(items, pictureCounter, &text) && KDKXMLFactory->CreateTextNode(text->GetBuffer(), &node))
        element->AppendChild(node.Get());
}

template <class T>
KDKPtr<T> Query(KOSInterface* object, const GUID& id)
{
    KDKPtr<T> typed;
    if (object != nullptr) object->QueryInterface(&id, reinterpret_cast<void**>(&typed));
    return typed;
}

std::u16string Attribute(KOSXMLElement* element, const char16_t* name)
{
    std::u16string value;
    KDKXMLGetAttribute(element, name, value);
    return value;
}

}  // namespace

bool JoinItemsText(KOSList* items, int32_t& pictureCounter, KOSString** out)
{
    *out = nullptr;
    std::u16string text;
    bool first = true;
    auto append = [&](const std::u16string& part) {
        if (!first) text += u' ';
        text += part;
        first = false;
    };
    KDKPtr<KOSEnumeration> e;
    if (items != nullptr && items->GetEnumeration(&e)) {
        const char16_t* seePicture =
            KDKModuleStringTable.IsValid() ? KDKModuleStringTable->GetString(u"STR_SEE_IMAGE_NUM_FORMAT") : nullptr;
        while (e->HasMoreElements()) {
            KOSInterface* item = nullptr;
            e->GetNextElement(&item);
            if (KDKPtr<KOSString> run = Query<KOSString>(item, IID_KOSString); run.IsValid()) {
                append(run->GetBuffer());
            } else if (Query<KGSImage>(item, IID_KGSBitmapImage).IsValid() ||
                       Query<KGSImage>(item, IID_KGSVectorImage).IsValid()) {
                append(seePicture != nullptr ? kpl::Format(seePicture, pictureCounter) : std::u16string());
                ++pictureCounter;
            }
        }
    }
    return KDKObjectFactory.IsValid() && KDKObjectFactory->CreateString(text.c_str(), out) && *out != nullptr;
}

bool BuildQuestionElement(const KOMExamViewQuestion& question, KOSXMLElement** out)
{
    *out = nullptr;
    KDKPtr<KOSXMLElement> root = NewElement(u"QUESTION");
    if (!root.IsValid()) return false;
    root->SetAttribute(u"TYPE", TypeOf(question));
    // The whole number, however many digits.
    root->SetAttribute(u"WEIGHT", kpl::Format(u"%d", question.points).c_str());
    root->SetAttribute(u"ANIMATION", u"CIRCLE");

    int32_t counter = question.pictureCounter;
    KDKPtr<KOSXMLElement> text = NewElement(u"TEXT");
    if (!text.IsValid()) return false;
    AppendItemsText(text.Get(), question.items.Get(), counter);
    root->AppendChild(text.Get());
    for (const KOMExamViewAnswer& answer : question.answers) {
        KDKPtr<KOSXMLElement> element = NewElement(u"ANSWER");
        if (!element.IsValid()) return false;
        if (answer.correct) element->SetAttribute(u"CORRECT", u"YES");
        AppendItemsText(element.Get(), answer.items.Get(), counter);
        root->AppendChild(element.Get());
    }
    *out = root.Get();
    (*out)->AddRef();
    return true;
}

std::u16string PropertyValueToText(const std::u16string& type, KOSObject* value)
{
    if (value == nullptr) return {};
    if (type == u"STRING") {
        KDKPtr<KOSString> text = Query<KOSString>(value, IID_KOSString);
        return text.IsValid() ? std::u16string(text->GetBuffer()) : std::u16string();
    }
    if (type != u"XML") return {};
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSObject> copy;
    if (!Query<KOSXMLNode>(value, IID_KOSXMLNode).IsValid() || !KDKXMLFactory.IsValid() ||
        !KDKXMLFactory->CreateDocument(&document) || !value->Clone(&copy))
        return {};
    KDKPtr<KOSXMLNode> node = Query<KOSXMLNode>(copy.Get(), IID_KOSXMLNode);
    KDKPtr<KOSString> text;
    if (!node.IsValid() || !document->AppendChild(node.Get()) || !KDKXMLToString(document.Get(), &text)) return {};
    return text->GetBuffer();
}

void PushPlayerProperties(KOMObject* object, KMSMultimediaPlayer* player)
{
    if (object == nullptr || player == nullptr) return;
    KDKPtr<KOSString> description;
    KDKPtr<KOSXMLDocument> document;
    KDKPtr<KOSXMLElement> properties;
    if (!player->GetProperty(u"MM_PROPERTIES", &description) || !description.IsValid() ||
        !KDKXMLFromString(description->GetBuffer(), &document) ||
        !KDKXMLGetChildElement(document.Get(), u"PROPERTIES", &properties))
        return;
    for (const KDKPtr<KOSXMLElement>& property : KDKXMLChildElementList(properties.Get())) {
        if (KDKXMLTagName(property.Get()) != u"PROPERTY") continue;
        const std::u16string name = Attribute(property.Get(), u"NAME");
        if (name.empty() || Attribute(property.Get(), u"READ_ONLY") != u"FALSE" ||
            Attribute(property.Get(), u"SERIALIZE") != u"TRUE")
            continue;
        std::u16string type;
        if (!KDKXMLGetAttribute(property.Get(), u"TYPE", type)) type = u"STRING";
        KDKPtr<KOSObject> value;
        if (!object->GetMetaData(name.c_str(), &value) || !value.IsValid()) continue;
        player->SetProperty(name.c_str(), PropertyValueToText(type, value.Get()).c_str());
    }
}
