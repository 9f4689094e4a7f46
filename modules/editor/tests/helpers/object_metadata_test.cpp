// Vote questions, multimedia property items, attachment lists and the fixed aspect ratio, and
// adding objects to layers with at most one vote question.
#include "HelperTest.h"
#include "KOMObjectHelpers.h"
#include "KOMObjectMetadata.h"
#include "kos/KOSXML.h"

namespace {

class ObjectMetadata : public HelperTest {
protected:
    KDKPtr<KOMObject> Question()
    {
        KDKPtr<KOMObject> object = NewRectangle();
        SetText(object.Get(), u"MM_VOTE_QUESTION", u"<QUESTION/>");
        return object;
    }
    static std::vector<std::u16string> Strings(KOMObject* object, const char16_t* name)
    {
        std::vector<std::u16string> out;
        KDKPtr<KOSObject> value;
        if (!object->GetMetaData(name, &value)) return out;
        for (KOSInterface* item : Items(KOMQuery<KOSList>(value.Get(), IID_KOSList).Get()))
            out.push_back(KOMText(KOMQuery<KOSString>(item, IID_KOSString).Get()));
        return out;
    }
    static void SetStrings(KOMObject* object, const char16_t* name, std::initializer_list<const char16_t*> texts)
    {
        KDKPtr<KOSList> list = ListOf({});
        for (const char16_t* text : texts) {
            KDKPtr<KOSString> s;
            KOMMakeString(text, &s);
            list->AddTail(s.Get());
        }
        object->SetMetaData(name, list.Get(), 0);
    }
};

TEST_F(ObjectMetadata, VoteQuestionsAreFoundAtAnyDepthAndTheFirstIsRemoved)
{
    KDKPtr<KOMPageObject> page = NewPage();
    KDKPtr<KOMLayerObject> layer = CurrentLayer(page.Get());
    KDKPtr<KOMObject> plain = NewRectangle(), question = Question();
    layer->AddObject(plain.Get());
    EXPECT_FALSE(HasVoteQuestion(page.Get()));
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(ListOf({NewRectangle().Get(), question.Get()}).Get(), &group));
    layer->AddObject(group.Get());
    EXPECT_TRUE(HasVoteQuestion(page.Get()));
    EXPECT_TRUE(HasVoteQuestion(group.Get()));
    EXPECT_FALSE(HasVoteQuestion(plain.Get()));
    EXPECT_FALSE(HasVoteQuestion(nullptr));

    RemoveVoteQuestionObject(page.Get());
    EXPECT_EQ(layer->GetChildCount(), 1u) << "the whole group went";
    EXPECT_EQ(layer->GetChildIndex(plain.Get()), 0);

    KDKPtr<KOMObject> first = Question(), second = Question();
    layer->AddObject(first.Get());
    layer->AddObject(second.Get());
    RemoveVoteQuestionObject(layer.Get());
    EXPECT_EQ(layer->GetChildIndex(first.Get()), -1);
    EXPECT_EQ(layer->GetChildIndex(second.Get()), 1);
    RemoveVoteQuestionObject(plain.Get()); // not a container: nothing
    EXPECT_EQ(layer->GetChildCount(), 2u);
}

TEST_F(ObjectMetadata, MultimediaPropertyItems)
{
    KDKPtr<KOMObject> object = NewRectangle();
    KDKPtr<KOSString> type;
    type.Attach(GetPropertyType(object.Get(), u"volume"));
    EXPECT_EQ(KOMText(type.Get()), u"STRING");
    EXPECT_FALSE(IsPropertySerialized(object.Get(), u"volume"));
    EXPECT_FALSE(IsPropertyReadOnly(object.Get(), u"volume"));
    SetText(object.Get(), u"_TYPE_volume", u"XML");
    SetFlag(object.Get(), u"_SERIALIZE_volume", 1);
    SetFlag(object.Get(), u"_READ_ONLY_volume", 0);
    SetFlag(object.Get(), u"_READ_ONLY_loop", 3);
    type.Attach(GetPropertyType(object.Get(), u"volume"));
    EXPECT_EQ(KOMText(type.Get()), u"XML");
    EXPECT_TRUE(IsPropertySerialized(object.Get(), u"volume"));
    EXPECT_FALSE(IsPropertyReadOnly(object.Get(), u"volume"));
    EXPECT_TRUE(IsPropertyReadOnly(object.Get(), u"loop"));
}

TEST_F(ObjectMetadata, PropertyValuesTurnIntoTextAndBack)
{
    KDKPtr<KOSString> text;
    KOMMakeString(u"loud", &text);
    KDKPtr<KOSString> out;
    ReadPropertyValue(u"STRING", text.Get(), &out);
    ASSERT_TRUE(out.IsValid());
    EXPECT_EQ(KOMText(out.Get()), u"loud");
    EXPECT_NE(out.Get(), text.Get()) << "a copy";

    KDKPtr<KOSString> xml;
    KOMMakeString(u"<LEVEL\fVALUE=\"3\"\x1F/>", &xml);
    KDKPtr<KOSObject> value;
    ASSERT_TRUE(WritePropertyValue(u"XML", xml.Get(), &value)) << "control characters read as blanks";
    KDKPtr<KOSXMLElement> element = KOMQuery<KOSXMLElement>(value.Get(), IID_KOSXMLElement);
    ASSERT_TRUE(element.IsValid());
    KDKPtr<KOSXMLNode> parent;
    EXPECT_FALSE(element->GetParentNode(&parent)) << "taken out of its document";
    ReadPropertyValue(u"XML", value.Get(), &out);
    ASSERT_TRUE(out.IsValid());
    EXPECT_NE(KOMText(out.Get()).find(u"<LEVEL VALUE=\"3\""), std::u16string::npos) << Narrow(KOMText(out.Get()));
    ReadPropertyValue(u"xml", value.Get(), &out);
    EXPECT_FALSE(out.IsValid());
    ReadPropertyValue(u"XML", text.Get(), &out);
    EXPECT_FALSE(out.IsValid()) << "a string is no element";

    ASSERT_TRUE(WritePropertyValue(u"STRING", text.Get(), &value));
    EXPECT_EQ(KOMText(KOMQuery<KOSString>(value.Get(), IID_KOSString).Get()), u"loud");
    KDKPtr<KOSString> broken;
    KOMMakeString(u"<open>", &broken);
    EXPECT_FALSE(WritePropertyValue(u"XML", broken.Get(), &value));
    EXPECT_FALSE(value.IsValid());
    EXPECT_FALSE(WritePropertyValue(u"NUMBER", text.Get(), &value));
    EXPECT_FALSE(WritePropertyValue(u"STRING", nullptr, &value));
}

TEST_F(ObjectMetadata, AttachmentListsMergeAndAspectRatios)
{
    KDKPtr<KOMObject> target = NewRectangle(), source = NewRectangle();
    SetStrings(target.Get(), u"ATTACHMENT", {u"a"});
    SetStrings(source.Get(), u"ATTACHMENT", {});
    MergeAttachmentLists(target.Get(), source.Get());
    EXPECT_EQ(Strings(target.Get(), u"ATTACHMENT"), (std::vector<std::u16string>{u"a"}));
    SetStrings(source.Get(), u"ATTACHMENT", {u"a", u"b"});
    MergeAttachmentLists(target.Get(), source.Get());
    EXPECT_EQ(Strings(target.Get(), u"ATTACHMENT"), (std::vector<std::u16string>{u"a", u"a", u"b"}));
    EXPECT_EQ(Strings(source.Get(), u"ATTACHMENT"), (std::vector<std::u16string>{u"a", u"b"}));
    KDKPtr<KOMObject> empty = NewRectangle();
    SetStrings(empty.Get(), u"ATTACHMENT", {});
    MergeAttachmentLists(empty.Get(), source.Get());
    EXPECT_EQ(Strings(empty.Get(), u"ATTACHMENT"), (std::vector<std::u16string>{u"a", u"b"}));

    KDKPtr<KOMObject> fixed = NewRectangle(), loose = NewRectangle(), cleared = NewRectangle();
    SetFlag(fixed.Get(), u"FIXED_ASPECT_RATIO", 2);
    SetFlag(cleared.Get(), u"FIXED_ASPECT_RATIO", 0);
    EXPECT_TRUE(HasFixedAspectRatio(fixed.Get()));
    EXPECT_FALSE(HasFixedAspectRatio(cleared.Get()));
    EXPECT_FALSE(HasFixedAspectRatio(loose.Get()));
    EXPECT_FALSE(HasFixedAspectRatio(nullptr));
    EXPECT_TRUE(AllHaveFixedAspectRatio(ListOf({fixed.Get()}).Get()));
    EXPECT_FALSE(AllHaveFixedAspectRatio(ListOf({fixed.Get(), loose.Get()}).Get()));
    EXPECT_FALSE(AllHaveFixedAspectRatio(ListOf({}).Get()));
    EXPECT_FALSE(AllHaveFixedAspectRatio(nullptr));
}

TEST_F(ObjectMetadata, ALayerKeepsOneVoteQuestionInOneUndoStep)
{
    KDKPtr<KOMDocumentObject> document = NewDocument(1);
    KDKPtr<KOMLayerObject> layer = CurrentLayer(PageAt(document.Get(), 0).Get());
    // Three questions in one list: only the last is added.
    KDKPtr<KOMObject> q1 = Question(), q2 = Question(), q3 = Question(), plain = NewRectangle();
    KDKPtr<KOSList> list = ListOf({q1.Get(), plain.Get(), q2.Get(), q3.Get()});
    SetSelectedObjects(layer.Get(), list.Get());
    EXPECT_EQ(Items(list.Get()), (std::vector<KOSInterface*>{plain.Get(), q3.Get()}));
    EXPECT_EQ(layer->GetChildCount(), 2u);
    EXPECT_EQ(layer->GetChildIndex(q3.Get()), 1);

    // Ordinary objects keep the layer's question.
    KDKPtr<KOMObject> other = NewRectangle();
    SelectSingleObject(layer.Get(), other.Get());
    EXPECT_EQ(layer->GetChildIndex(q3.Get()), 1);

    // A new question replaces a group holding the old one; one undo brings the group back.
    layer->RemoveObject(q3.Get());
    KDKPtr<KOMGroupObject> group;
    ASSERT_TRUE(factory->CreateGroupFromList(ListOf({Question().Get()}).Get(), &group));
    layer->AddObject(group.Get());
    document->ClearUndo();
    KDKPtr<KOMObject> fresh = Question();
    SelectSingleObject(layer.Get(), fresh.Get());
    EXPECT_EQ(layer->GetChildIndex(group.Get()), -1);
    EXPECT_NE(layer->GetChildIndex(fresh.Get()), -1);
    document->Undo();
    EXPECT_NE(layer->GetChildIndex(group.Get()), -1);
    EXPECT_EQ(layer->GetChildIndex(fresh.Get()), -1);
    EXPECT_FALSE(document->CanUndo());
}

TEST_F(ObjectMetadata, CopyObjectListFollowsTheContainersOrder)
{
    KDKPtr<KOMPageObject> page = NewPage();
    KDKPtr<KOMLayerObject> layer = CurrentLayer(page.Get());
    KDKPtr<KOMObject> a = NewRectangle(), b = NewRectangle(), c = NewRectangle(), stranger = NewRectangle();
    for (KOMObject* o : {a.Get(), b.Get(), c.Get()}) layer->AddObject(o);
    KDKPtr<KOSList> ordered;
    ASSERT_TRUE(CopyObjectList(ListOf({c.Get(), stranger.Get(), a.Get(), c.Get()}).Get(), layer.Get(), &ordered));
    EXPECT_EQ(Items(ordered.Get()), (std::vector<KOSInterface*>{a.Get(), c.Get()}));
}

} // namespace
