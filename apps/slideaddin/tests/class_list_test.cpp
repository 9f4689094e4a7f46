// The class drop-down kept in step with the vote view manager: sorted entries under the
// placeholder, renames in place, removals, the user's choice and the manager's own selection.
#include "SlideAddinTest.h"

namespace {

class ClassList : public SlideAddinTest {
protected:
    void SetUp() override
    {
        SlideAddinTest::SetUp();
        for (FakeClass* cls : {&maths, &art, &zoology, &biology}) plugin->OnClassAdded(cls);
    }
    const std::vector<std::u16string>& Entries() const { return host.classList.items; }
    std::u16string Selected() const
    {
        const int32_t index = host.classList.listIndex;
        return index >= 1 && index <= static_cast<int32_t>(Entries().size()) ? Entries()[index - 1] : u"<none>";
    }
    // The user picks the entry `text` in the drop-down.
    void Choose(const std::u16string& text)
    {
        for (size_t i = 0; i < Entries().size(); ++i)
            if (Entries()[i] == text) host.classList.listIndex = static_cast<int32_t>(i + 1);
        plugin->OnDropDownChange();
    }

    FakeClass maths{1, u"Maths"}, art{2, u"Art"}, zoology{3, u"Zoology"}, biology{4, u"Biology"};
    FakeClass aardvark{5, u"Aardvark"};
    const std::u16string placeholder = ResourceText(u"STR_CHOOSE_CLASS");
};

} // namespace

TEST_F(ClassList, ClassesAddedInAnyOrderAreSortedUnderThePlaceholder)
{
    ASSERT_FALSE(placeholder.empty());
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{placeholder, u"Art", u"Biology", u"Maths", u"Zoology"}));
    plugin->OnClassAdded(&aardvark);
    plugin->OnClassAdded(&maths); // known already: not listed twice
    EXPECT_EQ(Entries(),
              (std::vector<std::u16string>{placeholder, u"Aardvark", u"Art", u"Biology", u"Maths", u"Zoology"}));
    EXPECT_EQ(Selected(), placeholder);
    // The adapter's ids follow the drop-down's entries.
    KVMDropdownList<0>* list = plugin->ClassList();
    EXPECT_EQ(list->GetItemID(0), plugin->PlaceholderId());
    EXPECT_EQ(list->GetItemIndex(plugin->ItemOfClass(art.id)), 2);
    EXPECT_EQ(list->GetItemIndex(0x7777), list->GetItemCount()) << "an unknown id is not listed";
    EXPECT_EQ(list->GetItemID(99), plugin->ItemOfClass(zoology.id)) << "beyond the list: the last entry";
}

TEST_F(ClassList, ARenamedClassKeepsItsPositionAndTheSelection)
{
    Choose(u"Biology");
    art.name = u"Zebra";
    plugin->OnClassChanged(&art);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"Zebra", u"Biology", u"Maths", u"Zoology"}));
    EXPECT_EQ(Selected(), u"Biology");
    FakeClass stranger{42, u"Stranger"};
    plugin->OnClassChanged(&stranger);
    EXPECT_EQ(Entries().size(), 4u);
}

TEST_F(ClassList, ChoosingAClassTellsTheManagerOnceAndDropsThePlaceholder)
{
    Choose(placeholder);
    EXPECT_TRUE(factory.manager.classesSet.empty()) << "the placeholder changes nothing";
    EXPECT_EQ(Entries().front(), placeholder);
    EXPECT_FALSE(plugin->PlaceholderRemoved());

    Choose(u"Maths");
    ASSERT_EQ(factory.manager.classesSet.size(), 1u);
    EXPECT_EQ(factory.manager.classesSet[0], &maths);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"Art", u"Biology", u"Maths", u"Zoology"}));
    EXPECT_EQ(Selected(), u"Maths");
    EXPECT_TRUE(plugin->PlaceholderRemoved());
    // Added after the placeholder went, a class sorts among all entries.
    plugin->OnClassAdded(&aardvark);
    EXPECT_EQ(Entries().front(), u"Aardvark");
    EXPECT_EQ(Selected(), u"Maths");
}

TEST_F(ClassList, RemovingTheSelectedClassSelectsTheFirstWithoutTellingTheManager)
{
    Choose(u"Maths");
    ASSERT_EQ(factory.manager.classesSet.size(), 1u);
    // An unselected class goes and the selection stays.
    plugin->OnClassRemoved(&zoology);
    EXPECT_EQ(Selected(), u"Maths");
    plugin->OnClassRemoved(&maths);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"Art", u"Biology"}));
    EXPECT_EQ(Selected(), u"Art");
    EXPECT_EQ(factory.manager.classesSet.size(), 1u);
    EXPECT_EQ(plugin->ItemOfClass(maths.id), KWS_NO_ITEM);
    plugin->OnClassRemoved(&maths); // gone already: nothing
    EXPECT_EQ(Entries().size(), 2u);
}

TEST_F(ClassList, TheManagersSelectionRemovesThePlaceholder)
{
    plugin->OnClassSelected(u"Nobody");
    EXPECT_EQ(Entries().front(), placeholder);
    plugin->OnClassSelected(u"Biology");
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"Art", u"Biology", u"Maths", u"Zoology"}));
    EXPECT_EQ(Selected(), u"Biology");
    EXPECT_TRUE(plugin->PlaceholderRemoved());
    EXPECT_TRUE(factory.manager.classesSet.empty()) << "the manager is not called back";
}
