// The entries the page list and the attachment list look up in the module's resource package:
// each exists with the kind its prefix names, each menu holds the items the lists map, and the
// dialog buttons carry their fixed command ids.
#include <fstream>
#include <sstream>

#include "ListTest.h"

#include "kpl/text.h"
#include "kws/KWSWindowTable.h"

namespace {

std::string ResourceText()
{
    std::ifstream in(std::string(KAVRA_EDITOR_RESOURCES) + "/resource.xml");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text of the top-level window table entry `<tag NAME="name" ...>` up to its end; empty when
// there is none.
std::string Entry(const std::string& text, const std::string& tag, const std::string& name)
{
    const size_t at = text.find("<" + tag + " NAME=\"" + name + "\"");
    if (at == std::string::npos) return {};
    const size_t selfClosed = text.find("/>", at), open = text.find('>', at);
    if (selfClosed != std::string::npos && selfClosed < open) return text.substr(at, selfClosed + 2 - at);
    const size_t end = text.find("</" + tag + ">", at);
    return end == std::string::npos ? std::string() : text.substr(at, end - at);
}

} // namespace

class ListResources : public ListTest {};

TEST_F(ListResources, EveryNameTheListsUseExistsWithItsKind)
{
    const std::string text = ResourceText();
    ASSERT_FALSE(text.empty());
    for (const char* window : {"WINDOW_MULTI_PAGE_SCROLL", "WINDOW_FILE_ATTACHMENT_SCROLL"})
        EXPECT_FALSE(Entry(text, "WINDOW", window).empty()) << window;
    const struct {
        const char* menu;
        std::vector<const char*> items;
    } menus[] = {
        {"MENU_MULTI_PAGE_SELECTION",
         {"MENU_ITEM_COPY", "MENU_ITEM_CUT", "MENU_ITEM_PASTE", "MENU_ITEM_NEW_PAGE", "MENU_ITEM_SET_BACKGROUND",
          "MENU_ITEM_PAGE_TRANSITION"}},
        {"MENU_MULTI_PAGE_NO_SELECTION",
         {"MENU_ITEM_PASTE", "MENU_ITEM_NEW_PAGE", "MENU_ITEM_SET_BACKGROUND", "MENU_ITEM_PAGE_TRANSITION"}},
        {"MENU_FILE_ATTACHMENT_SELECTION", {"MENU_ITEM_COPY", "MENU_ITEM_CUT", "MENU_ITEM_PASTE", "MENU_ITEM_SELECT_ALL"}},
        {"MENU_FILE_ATTACHMENT_NO_SELECTION", {"MENU_ITEM_PASTE", "MENU_ITEM_SELECT_ALL"}},
    };
    for (const auto& m : menus) {
        const std::string entry = Entry(text, "MENU", m.menu);
        ASSERT_FALSE(entry.empty()) << m.menu;
        KDKPtr<KWSMenuWindow> menu;
        EXPECT_TRUE(KDKWindowTable->CreateMenuWindow(kpl::FromUtf8(m.menu).c_str(), 0x10001000, nullptr, &menu))
            << m.menu;
        for (const char* item : m.items) {
            EXPECT_NE(entry.find(std::string("<ITEM NAME=\"") + item + "\""), std::string::npos) << m.menu << " " << item;
            EXPECT_NE(KDKWindowTable->GetCommandID(kpl::FromUtf8(item).c_str()), KWS_NO_COMMAND_ID) << item;
        }
    }
}

TEST_F(ListResources, TheDialogButtonsCarryOneToFour)
{
    const std::string text = ResourceText();
    const struct {
        const char* name;
        uint16_t id;
        bool used; // the package's layouts hold the button
    } buttons[] = {{"BUTTON_OK", 1, true}, {"BUTTON_CANCEL", 2, true}, {"BUTTON_APPLY", 3, false}, {"BUTTON_HELP", 4, true}};
    for (const auto& b : buttons) {
        const bool present = text.find(std::string("<BUTTON NAME=\"") + b.name + "\"") != std::string::npos;
        if (b.used) {
            EXPECT_TRUE(present) << b.name;
        }
        if (present) {
            EXPECT_EQ(KDKWindowTable->GetCommandID(kpl::FromUtf8(b.name).c_str()), b.id) << b.name;
        }
    }
}
