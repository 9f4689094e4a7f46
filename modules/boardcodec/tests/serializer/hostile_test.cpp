// Hostile lessons: pages that inflate without bound, entity expansion, deep nesting, huge point
// lists and clips with very many files beside them all end in bounded work.
#include "SmartTest.h"

#include "kom/KOMAttachmentObject.h"

namespace {

class SmartHostile : public SmartTest {
protected:
    // Whether a lesson of this one page is refused as having no readable page (result 4).
    bool Refused(const std::string& page)
    {
        KDKPtr<KOMDocumentObject> document =
            LoadEntries({{"imsmanifest.xml", Manifest({"page.svg"})}, {"page.svg", page}}, 4);
        return !document.IsValid();
    }
};

// A page that inflates beyond the bound is not parsed; the others are read.
TEST_F(SmartHostile, PagesInflatingBeyondTheBoundAreLeftOut)
{
    std::string big = SvgPage("<g><rect/></g>");
    big.insert(big.find("<g>"), std::string(KOM_SMART_MAX_PAGE, ' '));
    KDKPtr<KOMDocumentObject> document = LoadEntries(
        {{"imsmanifest.xml", Manifest({"big.svg", "small.svg"})}, {"big.svg", big}, {"small.svg", SvgPage("<g/>")}});
    ASSERT_TRUE(document.IsValid());
    EXPECT_EQ(document->GetChildCount(), 1u);
}

TEST_F(SmartHostile, EntityExpansionIsRefused)
{
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"lol\">";
    for (char c = 'b'; c <= 'j'; ++c) {
        std::string value;
        for (int i = 0; i < 10; ++i) value += std::string("&") + char(c - 1) + ";";
        laughs += std::string("<!ENTITY ") + c + " \"" + value + "\">";
    }
    laughs += "]><svg><g><text><tspan><tspan><tspan>&j;</tspan></tspan></tspan></text></g></svg>";
    EXPECT_TRUE(Refused(laughs));
}

TEST_F(SmartHostile, DeepNestingIsCutAtTheGroupBound)
{
    std::string page = "<svg><g>";
    for (int i = 0; i < 100000; ++i) page += "<g>";
    page += "<rect/>";
    for (int i = 0; i < 100000; ++i) page += "</g>";
    page += "</g></svg>";
    KDKPtr<KOMDocumentObject> document =
        LoadEntries({{"imsmanifest.xml", Manifest({"page.svg"})}, {"page.svg", page}});
    ASSERT_TRUE(document.IsValid());
    // The rectangle lies beyond the bound: nothing of the chain is left, no empty groups either.
    EXPECT_TRUE(Objects(document.Get()).empty());
}

TEST_F(SmartHostile, HugePointListsGiveNoObject)
{
    std::string points;
    points.reserve((KOM_SMART_MAX_POINTS + 1) * 4);
    for (size_t i = 0; i <= KOM_SMART_MAX_POINTS; ++i) points += "1,1 ";
    KDKPtr<KOMDocumentObject> document = LoadPage("<polyline points=\"" + points + "\"/><polygon points=\"1,1 2,2\"/>");
    auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 1u);
    // Ten million points do not fit the page bound: the page is left out.
    std::string many;
    many.reserve(40000000 + 100);
    many = "<svg><g><polyline points=\"";
    for (int i = 0; i < 10000000; ++i) many += "1,1 ";
    many += "\"/></g></svg>";
    EXPECT_TRUE(Refused(many));
}

TEST_F(SmartHostile, AClipTakesAtMostTheFileBound)
{
    std::vector<std::pair<std::string, std::string>> entries = {{"media/clip.flv", "FLV"}};
    for (int i = 0; i < 20000; ++i) entries.emplace_back("media/f" + std::to_string(i) + ".txt", "x");
    KDKPtr<KOMDocumentObject> document = LoadPage("<video xlink:href=\"media/clip.flv\"/>", entries);
    auto objects = Objects(document.Get());
    ASSERT_EQ(objects.size(), 1u);
    KDKPtr<KOSObject> value;
    KDKPtr<KOSList> list;
    ASSERT_TRUE(objects[0]->GetMetaData(u"ATTACHMENT", &value) && value.IsValid() &&
                value->QueryInterface(&IID_KOSList, reinterpret_cast<void**>(&list)));
    KOSInterface* head = nullptr;
    KDKPtr<KOMAttachmentObject> attachment;
    KDKPtr<KOSString> path;
    ASSERT_TRUE(list->GetHead(&head) &&
                head->QueryInterface(&IID_KOMAttachmentObject, reinterpret_cast<void**>(&attachment)) &&
                attachment->GetPath(&path));
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kpl::ToUtf8(path->GetBuffer())))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, KOM_SMART_MAX_ATTACHMENT_FILES);
}

} // namespace
