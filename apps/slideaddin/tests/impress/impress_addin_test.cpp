// The add-in in a real Impress on the test display: the package installed in a private profile,
// soffice started with that profile and driven over a pipe by this UNO client. Impress shows the
// add-in's tool bar, and the tool bar's insert command makes a question slide whose tags and
// groups an ODF save and reload keep. A show of a presentation with a question slide carries the
// vote tool bar window above the show's window, which owns it, and closing that window ends the
// show.
//
// KAVRA_ROAD_SHOTS names a folder that keeps pictures of the screen with the insert menu open and
// during the show;
// KAVRA_ADDIN_PACKAGE names the package to install instead of the stage's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <com/sun/star/accessibility/XAccessible.hpp>
#include <com/sun/star/accessibility/XAccessibleComponent.hpp>
#include <com/sun/star/accessibility/XAccessibleContext.hpp>
#include <com/sun/star/awt/XTopWindow.hpp>
#include <com/sun/star/awt/XWindow2.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawPagesSupplier.hpp>
#include <com/sun/star/drawing/XShape.hpp>
#include <com/sun/star/drawing/XShapes.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/DispatchHelper.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XDispatchHelper.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XLayoutManager.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/container/XIndexAccess.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/presentation/XSlideShow.hpp>
#include <com/sun/star/ui/XUIElement.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/xml/AttributeData.hpp>
#include <cppuhelper/bootstrap.hxx>

#include "RealOffice.h"
#include "ShellCommand.h"
#include "StagedProgram.h"
#include "XDeleteWindow.h"
#include "kpl/handle.h"
#include "kpl/process.h"
#include "kpl/thread.h"
#include "kpl/time.h"

namespace {

using namespace css;
using rtl::OUString;
using uno::Any;
using uno::Reference;
using uno::Sequence;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;

using real_office::Narrow;
using real_office::One;
using real_office::Ou;
using real_office::WaitFor;



Sequence<beans::PropertyValue> Hidden(bool hidden)
{
    return One(beans::PropertyValue(Ou("Hidden"), 0, Any(hidden), beans::PropertyState_DIRECT_VALUE));
}


std::string Tag(const Reference<uno::XInterface>& object, const std::string& attribute,
                const std::string& prefix = "kvmtag:")
{
    Reference<container::XNameContainer> attributes;
    try {
        Reference<beans::XPropertySet>(object, UNO_QUERY_THROW)->getPropertyValue(Ou("UserDefinedAttributes")) >>=
            attributes;
    } catch (const uno::Exception&) {
        return "<no attributes>";
    }
    xml::AttributeData data;
    const OUString key = Ou(prefix + attribute);
    if (attributes.is() && attributes->hasByName(key) && (attributes->getByName(key) >>= data))
        return Narrow(data.Value);
    return "<none>";
}

// The page's tag names and each shape's type with its tag names, for failure messages.
std::string Describe(const Reference<drawing::XDrawPage>& page)
{
    auto names = [](const Reference<uno::XInterface>& object) {
        std::string out;
        Reference<container::XNameContainer> attributes;
        try {
            Reference<beans::XPropertySet>(object, UNO_QUERY_THROW)->getPropertyValue(Ou("UserDefinedAttributes")) >>=
                attributes;
        } catch (const uno::Exception& e) {
            return "(" + Narrow(e.Message) + ")";
        }
        if (!attributes.is()) return std::string("(no attributes)");
        for (const OUString& name : attributes->getElementNames()) out += Narrow(name) + ",";
        return out;
    };
    std::string out = "page [" + names(page) + "]";
    for (sal_Int32 i = 0; page.is() && i < page->getCount(); ++i) {
        Reference<drawing::XShape> shape;
        page->getByIndex(i) >>= shape;
        out += "; " + Narrow(shape->getShapeType()) + " [" + names(shape) + "]";
    }
    return out;
}

// The X window that `id` is transient for (WM_TRANSIENT_FOR) as a number; 0 for none.
unsigned long TransientFor(const std::string& id)
{
    const std::string text = RunCommand("xprop -id " + id + " WM_TRANSIENT_FOR 2>/dev/null");
    const size_t hash = text.find("# ");
    return hash == std::string::npos ? 0 : std::strtoul(text.c_str() + hash + 2, nullptr, 0);
}

// Whether the top-level X window `upper` lies directly above the top-level X window `lower` (ids
// as numbers): xwininfo lists the root's children from the top.
bool DirectlyAbove(unsigned long upper, unsigned long lower)
{
    const std::string children = RunCommand("xwininfo -root -children 2>/dev/null");
    std::vector<unsigned long> order;
    for (size_t at = children.find("\n     0x"); at != std::string::npos; at = children.find("\n     0x", at + 1))
        order.push_back(std::strtoul(children.c_str() + at + 6, nullptr, 16));
    for (size_t i = 0; i + 1 < order.size(); ++i)
        if (order[i] == upper) return order[i + 1] == lower;
    return false;
}

// Whether the X window `id` is a top-level window covering the whole screen from its corner.
bool CoversTheScreen(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id + " 2>/dev/null");
    const std::string screen = RunCommand("xwininfo -root 2>/dev/null");
    auto line = [](const std::string& text, const std::string& label) {
        const size_t at = text.find(label);
        return at == std::string::npos ? std::string("?") : text.substr(at, text.find('\n', at) - at);
    };
    for (const char* label : {"Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:"})
        if (line(info, label) != line(screen, label)) return false;
    return true;
}

// A mapped top-level X window of the screen: its id and where it lies.
struct ShownWindow {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// Where the X window `id` lies on the screen; id 0 when it is not shown.
ShownWindow PlaceOf(unsigned long id)
{
    const std::string info = RunCommand("xwininfo -id " + std::to_string(id) + " 2>/dev/null");
    if (info.find("IsViewable") == std::string::npos) return {};
    auto value = [&](const char* label) {
        const size_t found = info.find(label);
        return found == std::string::npos ? 0 : std::atoi(info.c_str() + found + std::strlen(label));
    };
    return {id, value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
}

// The root's children that are mapped, each with its place on the screen.
std::vector<ShownWindow> MappedTopLevels()
{
    std::vector<ShownWindow> out;
    const std::string children = RunCommand("xwininfo -root -children 2>/dev/null");
    for (size_t at = children.find("\n     0x"); at != std::string::npos; at = children.find("\n     0x", at + 1))
        if (const ShownWindow shown = PlaceOf(std::strtoul(children.c_str() + at + 6, nullptr, 16)); shown.id != 0)
            out.push_back(shown);
    return out;
}

class RealImpress : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartOffice([](const std::filesystem::path&) { return Package(); }); }
    // Starts the office with the package `package` gives once the test's desktop is there, from
    // the folder the office's folder lies in (one that unopkg, run as another user, can enter).
    static void StartOffice(const std::function<std::string(const std::filesystem::path&)>& package)
    {
        if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0) GTEST_SKIP() << "no display";
        const auto folder = std::filesystem::temp_directory_path() / ("slideaddin-impress-" + std::to_string(getpid()));
        // The add-in starts the suite's system program, which outlives the office (and would hold
        // the test's output open): it runs on a desktop of the test's own, which stops it at the
        // end. Its folders are the office's only; unopkg, run as another user, cannot enter them.
        desktop = std::make_unique<StagedDesktop>("impress", 49000);
        ASSERT_TRUE(desktop->Ok());
        for (const auto& [name, value] : desktop->Environment()) {
            const char* before = std::getenv(name.c_str());
            savedEnvironment.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
        setenv("SAL_USE_VCLPLUGIN", "gen", 1);
        const std::string chosen = package(folder.parent_path());
        ASSERT_FALSE(chosen.empty());
        std::string why;
        ASSERT_TRUE(office.Start(folder, chosen, &why)) << why;
        remote = office.Remote();
    }
    static void TearDownTestSuite()
    {
        remote.clear();
        office.Stop();
        desktop.reset();
        // The desktop's folders are gone: the suites after this one get this process's own back.
        for (const auto& [name, value] : savedEnvironment) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        savedEnvironment.clear();
    }

    // The stage's package, or the one KAVRA_ADDIN_PACKAGE names (an installed package's, which
    // the Debian package's test gives while the build folder is out of reach).
    static std::string Package()
    {
        const char* installed = std::getenv("KAVRA_ADDIN_PACKAGE");
        return installed != nullptr && *installed != 0 ? installed : std::string(KAVRA_STAGE_DIR) + "/system/slideaddin.oxt";
    }

    // Each test has a minute before the watchdog ends the office.
    void SetUp() override { office.Arm(60); }

    // A new Impress document, shown.
    static Reference<lang::XComponent> NewPresentation()
    {
        const Reference<frame::XComponentLoader> loader(frame::Desktop::create(remote), UNO_QUERY_THROW);
        return loader->loadComponentFromURL(Ou("private:factory/simpress"), Ou("_blank"), 0, Hidden(false));
    }
    static Reference<frame::XFrame> FrameOf(const Reference<lang::XComponent>& document)
    {
        return Reference<frame::XModel>(document, UNO_QUERY_THROW)->getCurrentController()->getFrame();
    }
    static sal_Int32 SlideCount(const Reference<lang::XComponent>& document)
    {
        return Reference<drawing::XDrawPagesSupplier>(document, UNO_QUERY_THROW)->getDrawPages()->getCount();
    }
    static void Close(const Reference<lang::XComponent>& document)
    {
        try {
            Reference<util::XCloseable>(document, UNO_QUERY_THROW)->close(true);
        } catch (const uno::Exception&) {
        }
    }

    void InsertSaveAndReload();
    void ShowWithTheVoteToolbar();
    void ShowsEndedByTheOffice();
    // Starts the show of `document` on the slide at `index`; false when it does not run there.
    static bool StartShowAt(const Reference<lang::XComponent>& document, sal_Int32 index)
    {
        Reference<container::XNamed> page;
        Reference<drawing::XDrawPagesSupplier>(document, UNO_QUERY_THROW)->getDrawPages()->getByIndex(index) >>= page;
        const Reference<presentation::XPresentation2> show = ShowOf(document);
        Reference<beans::XPropertySet>(show, UNO_QUERY_THROW)->setPropertyValue(Ou("FirstPage"), Any(page->getName()));
        show->start();
        return WaitFor(
            [&] {
                const Reference<presentation::XSlideShowController> controller = show->getController();
                return show->isRunning() && controller.is() && controller->getCurrentSlideIndex() == index;
            },
            30);
    }
    // The vote tool bar window once a top-level window owns it (WM_TRANSIENT_FOR), which `owner`
    // is then; empty when it does not come so. `seen`, when given, is the last tool bar window
    // found at all: a search by title made after the wait can miss a window while others come and
    // go, so a failure tells what the wait saw.
    static std::string BarOverAWindow(unsigned long* owner, std::string* seen = nullptr)
    {
        std::string bar;
        WaitUntil(
            [&] {
                bar = XWindowIdOf("kavra Vote");
                if (seen != nullptr && !bar.empty()) *seen = bar;
                *owner = bar.empty() ? 0 : TransientFor(bar);
                return *owner != 0;
            },
            30);
        return *owner != 0 ? bar : std::string();
    }
    static Reference<presentation::XPresentation2> ShowOf(const Reference<lang::XComponent>& document)
    {
        return {Reference<presentation::XPresentationSupplier>(document, UNO_QUERY_THROW)->getPresentation(),
                UNO_QUERY_THROW};
    }
    // Inserts an ABC question slide after the first slide through the tool bar's command.
    static void InsertAbc(const Reference<lang::XComponent>& document)
    {
        const Reference<frame::XDispatchHelper> dispatcher = frame::DispatchHelper::create(remote);
        const Reference<frame::XDispatchProvider> provider(FrameOf(document), UNO_QUERY_THROW);
        // The add-in's thread may still be starting: the command is given again until it is done.
        ASSERT_TRUE(WaitFor(
            [&] {
                if (SlideCount(document) > 1) return true;
                dispatcher->executeDispatch(provider, Ou("vnd.kavra.slideaddin:InsertABC"), Ou(""), 0, {});
                return WaitFor([&] { return SlideCount(document) > 1; }, 5);
            },
            120))
            << "no slide was inserted";
        // The slide is complete once its tags are set, last of all.
        Reference<drawing::XDrawPage> page;
        Reference<drawing::XDrawPagesSupplier>(document, UNO_QUERY_THROW)->getDrawPages()->getByIndex(1) >>= page;
        ASSERT_TRUE(WaitFor([&] { return Tag(page, "CORRECT-ANSWER") == ""; }, 30)) << Describe(page);
    }

    // Where the add-in's tool bar shows the item titled `title` on the screen, through the
    // office's accessibility tree of the tool bar; false while the bar or the item is not shown.
    static bool ToolbarItem(const Reference<frame::XFrame>& frame, const std::string& title, awt::Point* at,
                            awt::Size* size)
    {
        Reference<frame::XLayoutManager> layout;
        Reference<beans::XPropertySet>(frame, UNO_QUERY_THROW)->getPropertyValue(Ou("LayoutManager")) >>= layout;
        const Reference<ui::XUIElement> bar =
            layout.is() ? layout->getElement(Ou("private:resource/toolbar/addon_org.kavra.slideaddin")) : nullptr;
        const Reference<accessibility::XAccessible> accessible(bar.is() ? bar->getRealInterface() : nullptr, UNO_QUERY);
        const Reference<accessibility::XAccessibleContext> context =
            accessible.is() ? accessible->getAccessibleContext() : nullptr;
        if (!context.is()) return false;
        for (auto i = context->getAccessibleChildCount(); i-- > 0;) {
            const Reference<accessibility::XAccessible> child = context->getAccessibleChild(i);
            const Reference<accessibility::XAccessibleContext> item = child.is() ? child->getAccessibleContext() : nullptr;
            if (!item.is() || Narrow(item->getAccessibleName()) != title) continue;
            const Reference<accessibility::XAccessibleComponent> component(item, UNO_QUERY);
            if (!component.is()) return false;
            *at = component->getLocationOnScreen();
            *size = component->getSize();
            return size->Width > 0 && size->Height > 0;
        }
        return false;
    }
    // The question types of the document's slides, sorted ("-" for a slide of no question).
    static std::string QuestionTypes(const Reference<lang::XComponent>& document)
    {
        const Reference<drawing::XDrawPages> pages =
            Reference<drawing::XDrawPagesSupplier>(document, UNO_QUERY_THROW)->getDrawPages();
        std::vector<std::string> types;
        for (sal_Int32 i = 0; i < pages->getCount(); ++i) {
            Reference<drawing::XDrawPage> page;
            pages->getByIndex(i) >>= page;
            const std::string type = Tag(page, "QUESTION-TYPE");
            types.push_back(type == "<none>" ? std::string("-") : type);
        }
        std::sort(types.begin(), types.end());
        std::string out;
        for (const std::string& type : types) out += (out.empty() ? "" : " ") + type;
        return out;
    }
    // Opens the tool bar's "Insert Question" menu with a click on its button and clicks the
    // menu's entry `entry` (0 the first), as the teacher does; false when no menu came. The screen
    // is kept as `shot` (when given) with the menu open.
    static bool ChooseFromInsertMenu(const Reference<frame::XFrame>& frame, int entry, const std::string& shot);
    // Chooses each entry of the menu in turn: each adds one question slide of its kind.
    static void ClickEveryInsertChoice(const Reference<lang::XComponent>& document, const std::string& shot);
    // A picture of the screen as KAVRA_ROAD_SHOTS/`name`.png, when that folder is named.
    static void Shoot(const std::string& name);
    static std::vector<std::string> Split(const std::string& words)
    {
        std::vector<std::string> out;
        for (size_t at = 0; at < words.size();) {
            const size_t end = std::min(words.find(' ', at), words.size());
            if (end > at) out.push_back(words.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }

    static inline std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment;
    static inline real_office::RealOffice office;
    static inline std::unique_ptr<StagedDesktop> desktop;
    static inline Reference<uno::XComponentContext> remote;
};

// The suite as a teacher has it after copying the stage to another folder: the copy's package
// names the folder it was made for, which is gone (the build folder moved away).
class ImpressOfACopiedStage : public RealImpress {
protected:
    static void SetUpTestSuite()
    {
        StartOffice([](const std::filesystem::path& parent) {
            copy = parent / ("slideaddin-copied-stage-" + std::to_string(getpid()));
            std::error_code error;
            std::filesystem::remove_all(copy, error);
            std::filesystem::create_directories(copy, error);
            std::filesystem::copy(KAVRA_STAGE_DIR, copy / "stage",
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                                  error);
            if (error) return std::string();
            if (RunCommandStatus("cmake -DINSTALLED='" + (copy / "stage").string() + "' -DINSTALL_FOLDER='" +
                                 (copy / "moved-away").string() + "' -P '" + std::string(KAVRA_REWRITE_PACKAGE) + "'") != 0)
                return std::string();
            return (copy / "stage" / "system" / "slideaddin.oxt").string();
        });
    }
    static void TearDownTestSuite()
    {
        RealImpress::TearDownTestSuite();
        systemProgram.reset();
        std::error_code error;
        std::filesystem::remove_all(copy, error);
    }
    // The record the suite's programs leave of the install they run from.
    static std::string SuiteRecord()
    {
        std::ifstream in(desktop->Home() + "/data/kavra/slideaddin.suite-folder");
        std::string line;
        std::getline(in, line);
        return line;
    }
    void UseTheBarBeforeAndAfterTheSuiteRan();
    // The add-in's box while it is shown (the office keeps a closed one's window, hidden).
    static std::string ShownBox()
    {
        const std::vector<std::string> shown = ShownWindowIds("^KavraSuite$");
        return shown.empty() ? std::string() : shown.front();
    }

    static inline std::filesystem::path copy;
    static inline std::unique_ptr<StagedProcess> systemProgram;
};

} // namespace

TEST_F(RealImpress, ItsLayoutManagerListsTheAddinsToolbar)
{
    const Reference<lang::XComponent> document = NewPresentation();
    ASSERT_TRUE(document.is());
    Reference<frame::XLayoutManager> layout;
    Reference<beans::XPropertySet>(FrameOf(document), UNO_QUERY_THROW)->getPropertyValue(Ou("LayoutManager")) >>= layout;
    ASSERT_TRUE(layout.is());
    std::string seen;
    EXPECT_TRUE(WaitFor(
        [&] {
            seen.clear();
            for (const Reference<ui::XUIElement>& element : layout->getElements()) {
                seen += Narrow(element->getResourceURL()) + " ";
                if (element->getResourceURL() == Ou("private:resource/toolbar/addon_org.kavra.slideaddin")) return true;
            }
            return false;
        },
        60))
        << seen;
    Close(document);
}

// The teacher's way in: a click on the tool bar's "Insert Question" drop-down opens its menu,
// and a click on an entry inserts a question slide of that kind.
TEST_F(RealImpress, TheInsertDropDownsMenuInsertsEachKindOfQuestion)
{
    office.Arm(150);
    try {
        const Reference<lang::XComponent> document = NewPresentation();
        ASSERT_TRUE(document.is());
        ClickEveryInsertChoice(document, "impress-insert-menu");
        Close(document);
    } catch (const uno::Exception& e) {
        FAIL() << "UNO exception: " << Narrow(e.Message);
    }
}

bool RealImpress::ChooseFromInsertMenu(const Reference<frame::XFrame>& frame, int entry, const std::string& shot)
{
    awt::Point at;
    awt::Size size;
    if (!WaitFor([&] { return ToolbarItem(frame, "Insert Question", &at, &size); }, 60)) {
        ADD_FAILURE() << "the tool bar's drop-down is not shown";
        return false;
    }
    std::vector<unsigned long> earlier;
    for (const ShownWindow& window : MappedTopLevels()) earlier.push_back(window.id);
    RunCommand("xdotool mousemove " + std::to_string(at.X + size.Width / 2) + " " +
               std::to_string(at.Y + size.Height / 2) + " click 1");
    // The menu is a new window of the screen below the button.
    ShownWindow menu;
    const bool opened = WaitFor(
        [&] {
            for (const ShownWindow& window : MappedTopLevels())
                if (std::find(earlier.begin(), earlier.end(), window.id) == earlier.end() && window.y >= at.Y &&
                    window.height > 0) {
                    menu = window;
                    return true;
                }
            return false;
        },
        10);
    if (!opened) return false;
    if (!shot.empty()) Shoot(shot);
    // Five entries of one height each.
    RunCommand("xdotool mousemove " + std::to_string(menu.x + menu.width / 2) + " " +
               std::to_string(menu.y + menu.height * (2 * entry + 1) / 10) + " click 1");
    return true;
}

void RealImpress::Shoot(const std::string& name)
{
    const char* shots = std::getenv("KAVRA_ROAD_SHOTS");
    if (shots == nullptr || *shots == 0) return;
    const std::string dump = (office.Folder() / "shot.xwd").string();
    RunCommand("mkdir -p '" + std::string(shots) + "' && xwd -root -silent -out '" + dump +
               "' && ffmpeg -loglevel error -y -i '" + dump + "' '" + shots + "/" + name + ".png'");
}

void RealImpress::ClickEveryInsertChoice(const Reference<lang::XComponent>& document, const std::string& shot)
{
    const Reference<frame::XFrame> frame = FrameOf(document);
    const char* const entries[] = {"TF", "AB", "ABC", "ABCD", "ABCDE"};
    std::vector<std::string> made;
    for (const std::string& type : Split(QuestionTypes(document))) made.push_back(type);
    for (int entry = 0; entry < 5; ++entry) {
        SCOPED_TRACE(entries[entry]);
        const sal_Int32 before = SlideCount(document);
        // The add-in's thread may still be starting when the first choice is made: the teacher
        // chooses again when nothing came.
        const bool inserted = WaitFor(
            [&] {
                return ChooseFromInsertMenu(frame, entry, entry == 0 ? shot : std::string()) &&
                       WaitFor([&] { return SlideCount(document) > before; }, 5);
            },
            60);
        ASSERT_TRUE(inserted) << "no slide came from the menu's entry";
        EXPECT_EQ(SlideCount(document), before + 1) << "one slide per choice";
        // A slide is complete once its tags are set, last of all.
        made.push_back(entries[entry]);
        std::sort(made.begin(), made.end());
        std::string expected;
        for (const std::string& type : made) expected += (expected.empty() ? "" : " ") + type;
        EXPECT_TRUE(WaitFor([&] { return QuestionTypes(document) == expected; }, 30)) << QuestionTypes(document);
    }
}

// Before any program of the copied suite ran, the add-in cannot know where it lies: a choice on
// its bar says so in a box instead of doing nothing. Once the copy's system program has run, the
// add-in finds the copy from what that program left, and the menu inserts each kind.
TEST_F(ImpressOfACopiedStage, TheBarSaysItCannotStartTheSuiteUntilTheCopyRanThenInsertsEachKind)
{
    office.Arm(200);
    try {
        UseTheBarBeforeAndAfterTheSuiteRan();
    } catch (const uno::Exception& e) {
        FAIL() << "UNO exception: " << Narrow(e.Message);
    }
}

void ImpressOfACopiedStage::UseTheBarBeforeAndAfterTheSuiteRan()
{
    const Reference<lang::XComponent> document = NewPresentation();
    ASSERT_TRUE(document.is());
    const Reference<frame::XFrame> frame = FrameOf(document);
    ASSERT_EQ(SuiteRecord(), "");
    std::string box;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!ChooseFromInsertMenu(frame, 2, std::string())) return false;
            return WaitUntil([&] { return !(box = ShownBox()).empty(); }, 5);
        },
        60))
        << "no box says why nothing happens";
    Shoot("impress-no-suite-box");
    EXPECT_EQ(SlideCount(document), 1);
    // Its one button, OK, lies in the middle of its foot.
    const ShownWindow place = PlaceOf(std::strtoul(box.c_str(), nullptr, 10));
    RunCommand("xdotool mousemove " + std::to_string(place.x + place.width / 2) + " " +
               std::to_string(place.y + place.height - 14) + " click 1");
    EXPECT_TRUE(WaitUntil([&] { return ShownBox().empty(); }, 10)) << "the box stays";

    // The teacher starts the suite from the copy once.
    systemProgram = std::make_unique<StagedProcess>((copy / "stage" / "kavracore").string(), std::vector<std::string>{},
                                                    desktop->Environment());
    const std::string copied = std::filesystem::canonical(copy / "stage").string();
    ASSERT_TRUE(WaitUntil([&] { return SuiteRecord() == copied; }, 60)) << "the copy's start left " << SuiteRecord();
    ClickEveryInsertChoice(document, "impress-copied-stage-menu");
    Close(document);
}

TEST_F(RealImpress, InsertingAnAbcSlideKeepsItsTagsThroughSaveAndReload)
{
    try {
        InsertSaveAndReload();
    } catch (const uno::Exception& e) {
        FAIL() << "UNO exception: " << Narrow(e.Message);
    }
}

void RealImpress::InsertSaveAndReload()
{
    Reference<lang::XComponent> document = NewPresentation();
    ASSERT_TRUE(document.is());
    ASSERT_EQ(SlideCount(document), 1);
    InsertAbc(document);
    if (HasFatalFailure()) return;
    const Reference<drawing::XDrawPages> pages =
        Reference<drawing::XDrawPagesSupplier>(document, UNO_QUERY_THROW)->getDrawPages();
    Reference<drawing::XDrawPage> page;
    EXPECT_EQ(SlideCount(document), 2) << "one slide per command";

    const std::string saved = (office.Folder() / "question.odp").string();
    Reference<frame::XStorable>(document, UNO_QUERY_THROW)
        ->storeToURL(Ou("file://" + saved), One(beans::PropertyValue(Ou("FilterName"), 0, Any(Ou("impress8")),
                                                                     beans::PropertyState_DIRECT_VALUE)));
    Close(document);

    const Reference<frame::XComponentLoader> loader(frame::Desktop::create(remote), UNO_QUERY_THROW);
    document = loader->loadComponentFromURL(Ou("file://" + saved), Ou("_blank"), 0, Hidden(true));
    ASSERT_TRUE(document.is());
    ASSERT_EQ(SlideCount(document), 2);
    Reference<drawing::XDrawPagesSupplier>(document, UNO_QUERY_THROW)->getDrawPages()->getByIndex(1) >>= page;
    EXPECT_EQ(Tag(page, "QUESTION-TYPE"), "ABC");
    EXPECT_EQ(Tag(page, "QUESTION-WEIGHT"), "1");
    std::string groups;
    int questionBoxes = 0;
    for (sal_Int32 i = 0; i < page->getCount(); ++i) {
        Reference<drawing::XShape> shape;
        page->getByIndex(i) >>= shape;
        if (Tag(shape, "QUESTION-TEXTBOX") == "QUESTION TEXTBOX") ++questionBoxes;
        if (shape->getShapeType() != Ou("com.sun.star.drawing.GroupShape")) continue;
        // A group's tags are kept on its first item (the answer box).
        const Reference<drawing::XShapes> items(shape, UNO_QUERY_THROW);
        ASSERT_EQ(items->getCount(), 2);
        Reference<drawing::XShape> first;
        items->getByIndex(0) >>= first;
        groups += Tag(first, "ANSWER-GROUP", "kvmgrp:");
        EXPECT_EQ(Tag(first, "CORRECT-ANSWER", "kvmgrp:"), "NO");
        EXPECT_EQ(Tag(first, "ANSWER-TEXTBOX"), Tag(first, "ANSWER-GROUP", "kvmgrp:"));
    }
    EXPECT_EQ(questionBoxes, 1);
    EXPECT_EQ(groups, "ABC");
    Close(document);
}



TEST_F(RealImpress, AShowOfAQuestionSlideCarriesTheVoteToolbarAndClosingItEndsTheShow)
{
    try {
        ShowWithTheVoteToolbar();
    } catch (const uno::Exception& e) {
        FAIL() << "UNO exception: " << Narrow(e.Message);
    }
}

void RealImpress::ShowWithTheVoteToolbar()
{
    const Reference<lang::XComponent> document = NewPresentation();
    ASSERT_TRUE(document.is());
    InsertAbc(document);
    if (HasFatalFailure()) return;
    std::string editTitle;
    {
        OUString title;
        Reference<beans::XPropertySet>(FrameOf(document), UNO_QUERY_THROW)->getPropertyValue(Ou("Title")) >>= title;
        editTitle = Narrow(title);
    }

    // The show starts on the question slide.
    ASSERT_TRUE(StartShowAt(document, 1)) << "the show did not start on the question slide";
    const Reference<presentation::XPresentation2> show = ShowOf(document);

    // The vote tool bar window comes up above the show's window, which owns it: a top-level
    // window over the whole screen that is not the edit view's. Above it the show's own painting
    // cannot cover the tool bar.
    unsigned long owner = 0;
    std::string seen;
    const std::string bar = BarOverAWindow(&owner, &seen);
    ASSERT_FALSE(bar.empty()) << (seen.empty() ? "no vote tool bar window" : "no window owns the vote tool bar window " + seen)
                              << "\n" << ShownWindowNames() << RunCommand("xwininfo -root -children 2>/dev/null")
                              << desktop->Report();
    const std::string showWindow = std::to_string(owner);
    EXPECT_TRUE(CoversTheScreen(showWindow)) << RunCommand("xwininfo -id " + showWindow);
    std::string ownerName = RunCommand("xdotool getwindowname " + showWindow);
    while (!ownerName.empty() && ownerName.back() == '\n') ownerName.pop_back();
    EXPECT_NE(ownerName, editTitle) << "the tool bar is on the edit view's window";
    EXPECT_TRUE(DirectlyAbove(std::stoul(bar), owner)) << RunCommand("xwininfo -root -children");
    EXPECT_TRUE(XWindowViewable(bar)) << "the vote tool bar window is not shown";
    // A poll keeps its slide through the engine's AdvanceOnClick, which Impress's engine takes.
    const Reference<presentation::XSlideShow> engine = show->getController()->getSlideShow();
    ASSERT_TRUE(engine.is());
    EXPECT_TRUE(engine->setProperty(beans::PropertyValue(Ou("AdvanceOnClick"), 0, Any(true), {})));
    Shoot("impress-show");

    // Closing the tool bar window ends the show; the show's window goes (or is hidden) and the
    // edit view shows.
    ASSERT_TRUE(SendDeleteWindowMessage(bar));
    EXPECT_TRUE(WaitFor([&] { return !show->isRunning(); }, 30)) << "the show still runs";
    EXPECT_TRUE(WaitUntil([&] { return !XWindowViewable(showWindow); }, 30)) << "the show's window stays";
    EXPECT_TRUE(XWindowIdOf("kavra Vote").empty()) << "the vote tool bar window stays";
    EXPECT_TRUE(WaitFor(
        [&] {
            const Reference<awt::XWindow2> window(FrameOf(document)->getContainerWindow(), UNO_QUERY_THROW);
            return window->isVisible();
        },
        10))
        << "the edit view is hidden";
    Close(document);
}


// A show the office ends takes the vote tool bar window with it, and the next show brings it
// again.
TEST_F(RealImpress, AShowEndedByTheOfficeTakesTheToolbarAndTheNextShowBringsItAgain)
{
    try {
        ShowsEndedByTheOffice();
    } catch (const uno::Exception& e) {
        FAIL() << "UNO exception: " << Narrow(e.Message);
    }
}

void RealImpress::ShowsEndedByTheOffice()
{
    const Reference<lang::XComponent> document = NewPresentation();
    ASSERT_TRUE(document.is());
    InsertAbc(document);
    if (HasFatalFailure()) return;
    const Reference<presentation::XPresentation2> show = ShowOf(document);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("show " + std::to_string(round));
        ASSERT_TRUE(StartShowAt(document, 0)) << "the show did not start";
        unsigned long owner = 0;
        std::string seen;
        const std::string bar = BarOverAWindow(&owner, &seen);
        ASSERT_FALSE(bar.empty()) << (seen.empty() ? "no vote tool bar window" : "no window owns the vote tool bar window " + seen)
                                  << "\n" << ShownWindowNames() << RunCommand("xwininfo -root -children 2>/dev/null")
                                  << desktop->Report();
        show->end();
        ASSERT_TRUE(WaitFor([&] { return !show->isRunning(); }, 30)) << "the show still runs";
        EXPECT_TRUE(WaitUntil([&] { return XWindowIdOf("kavra Vote").empty(); }, 30)) << "the vote tool bar window stays";
    }
    Close(document);
}

// An office without a user interface never starts the add-in: a command of the add-in sent to it
// is refused, and the office goes on answering.
TEST(HeadlessImpress, AnAddinCommandIsRefusedAndTheOfficeGoesOn)
{
    real_office::RealOffice office;
    office.extraArguments = {"--headless"};
    const auto folder = std::filesystem::temp_directory_path() / ("slideaddin-headless-" + std::to_string(getpid()));
    std::string why;
    ASSERT_TRUE(office.Start(folder, std::string(KAVRA_STAGE_DIR) + "/system/slideaddin.oxt", &why)) << why;
    office.Arm(60);
    const Reference<uno::XComponentContext> remote = office.Remote();
    const Reference<frame::XComponentLoader> loader(frame::Desktop::create(remote), UNO_QUERY_THROW);
    const Reference<lang::XComponent> document =
        loader->loadComponentFromURL(Ou("private:factory/simpress"), Ou("_blank"), 0, Hidden(true));
    ASSERT_TRUE(document.is());
    const Reference<frame::XDispatchProvider> provider(
        Reference<frame::XModel>(document, UNO_QUERY_THROW)->getCurrentController()->getFrame(), UNO_QUERY_THROW);
    const Reference<frame::XDispatchHelper> dispatcher = frame::DispatchHelper::create(remote);
    bool answered = true;
    try {
        dispatcher->executeDispatch(provider, Ou("vnd.kavra.slideaddin:InsertABC"), Ou(""), 0, {});
        dispatcher->executeDispatch(provider, Ou("vnd.kavra.slideaddin:SetAnswer"), Ou(""), 0, {});
        // The office still answers, and the document is as it was.
        EXPECT_EQ(Reference<drawing::XDrawPagesSupplier>(document, UNO_QUERY_THROW)->getDrawPages()->getCount(), 1);
    } catch (const uno::Exception& e) {
        answered = false;
        ADD_FAILURE() << "the office stopped answering: " << Narrow(e.Message);
    }
    if (answered) Reference<util::XCloseable>(document, UNO_QUERY_THROW)->close(true);
    office.Stop();
}
