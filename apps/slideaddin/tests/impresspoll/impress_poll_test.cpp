// A poll in a slide show of real Impress on the test display: this process is the system process,
// with a vote base unit behind a radio hub on its simulated HID bus and the vote model, vote
// devices and vote view loaded by its core. The add-in's package, made for a copy of the staged
// install that shares this process's machine folder, is installed in a private profile; soffice
// starts with it, its in-process core joins this process's bus, and this UNO client drives it
// over a pipe. The question's correct answer and weight are set by clicks in the add-in's Set
// Answer dialog. On the shown question slide the vote tool bar's poll button sends the question to
// the unit, the poll's end puts the check picture beside the correct answer, and the show's end
// takes it away again.
//
// KAVRA_ROAD_SHOTS names a folder that keeps a picture of the screen during the poll.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/beans/XPropertySetInfo.hpp>
#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/bridge/XUnoUrlResolver.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/container/XNameContainer.hpp>
#include <com/sun/star/container/XNamed.hpp>
#include <com/sun/star/drawing/XDrawPage.hpp>
#include <com/sun/star/drawing/XDrawPages.hpp>
#include <com/sun/star/drawing/XDrawView.hpp>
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
#include <com/sun/star/frame/ControlCommand.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XFrame.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/xml/AttributeData.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>

#include "HeadlessTestCore.h"
#include "RealOffice.h"
#include "ShellCommand.h"
#include "SimHub.h"
#include "SimVoteHub.h"
#include "StagedProgram.h"
#include "VoteUnitStage.h"
#include "kdk/KDKCore.h"
#include "khd/KHDHub.h"
#include "kpl/handle.h"
#include "kpl/process.h"
#include "kvd/KVDDevice.h"
#include "kvm/KVMModel.h"
#include "kvm/KVMVoteView.h"
#include "kws/KWSWindowFactory.h"

namespace {

namespace fs = std::filesystem;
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
constexpr uint32_t kUnitProduct = 0x01030001;
constexpr uint32_t kUnitRadio = 0x00000888;
// The poll button's green arrow in the vote tool bar.
constexpr uint32_t kPollGreen = 0x28A03C;

// What the add-in tells a control of its office tool bar about one command: whether it is
// enabled, and the last text set (the class list's combo box).
class CommandStatus : public cppu::WeakImplHelper1<frame::XStatusListener> {
public:
    void SAL_CALL statusChanged(const frame::FeatureStateEvent& event) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_enabled = event.IsEnabled;
        }
        frame::ControlCommand command;
        if (!(event.State >>= command) || command.Command != "SetText") return;
        for (const auto& argument : command.Arguments) {
            OUString text;
            if (argument.Name == "Text" && (argument.Value >>= text)) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_text = Narrow(text);
            }
        }
    }
    void SAL_CALL disposing(const lang::EventObject&) override {}
    bool Enabled()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_enabled;
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_text;
    }

private:
    std::mutex m_lock;
    bool m_enabled = false;
    std::string m_text;
};

// A listener to `command` of the add-in in `frame`, added until it goes.
class CommandWatch {
public:
    CommandWatch(const Reference<frame::XFrame>& frame, const std::string& command)
    {
        m_url.Complete = Ou("vnd.kavra.slideaddin:" + command);
        m_dispatch = Reference<frame::XDispatchProvider>(frame, UNO_QUERY_THROW)->queryDispatch(m_url, Ou(""), 0);
        if (m_dispatch.is()) m_dispatch->addStatusListener(m_listener, m_url);
    }
    ~CommandWatch()
    {
        try {
            if (m_dispatch.is()) m_dispatch->removeStatusListener(m_listener, m_url);
        } catch (const uno::Exception&) {
        }
    }
    bool Offered() const { return m_dispatch.is(); }
    CommandStatus& Status() { return *m_status; }

private:
    util::URL m_url;
    Reference<frame::XDispatch> m_dispatch;
    rtl::Reference<CommandStatus> m_status = new CommandStatus;
    Reference<frame::XStatusListener> m_listener{m_status.get()};
};

// Null for an object without attributes (a group).
Reference<container::XNameContainer> Attributes(const Reference<uno::XInterface>& object)
{
    Reference<container::XNameContainer> attributes;
    const Reference<beans::XPropertySet> properties(object, UNO_QUERY);
    if (properties.is() && properties->getPropertySetInfo()->hasPropertyByName(Ou("UserDefinedAttributes")))
        properties->getPropertyValue(Ou("UserDefinedAttributes")) >>= attributes;
    return attributes;
}

std::string Tag(const Reference<uno::XInterface>& object, const std::string& key)
{
    const Reference<container::XNameContainer> attributes = Attributes(object);
    xml::AttributeData data;
    if (attributes.is() && attributes->hasByName(Ou(key)) && (attributes->getByName(Ou(key)) >>= data))
        return Narrow(data.Value);
    return "<none>";
}

// The shapes of `page` tagged as check pictures.
int CheckPictures(const Reference<drawing::XDrawPage>& page)
{
    int n = 0;
    for (sal_Int32 i = 0; i < page->getCount(); ++i) {
        Reference<drawing::XShape> shape;
        page->getByIndex(i) >>= shape;
        n += Tag(shape, "kvmtag:CORRECT-PIC") == "CORRECT PIC";
    }
    return n;
}

// The whole screen as shown, through a dump in `folder`.
XWindowShot Screen(const fs::path& folder)
{
    static const std::string root = [] {
        std::string id = RunCommand("xwininfo -root | awk '/Window id:/ {print $4}'");
        return id.substr(0, id.find('\n'));
    }();
    return TakeXWindowShot(root, folder.string());
}

// Waits until the screen has stayed the same for a second, for at most `seconds`. The office
// redraws its whole window for a while after a box of the add-in over it closes; a show started
// in the middle of that redraw is never drawn and takes no clicks, and the screen seen before the
// show must be the edit view it covers.
XWindowShot SettledScreen(const fs::path& folder, int seconds)
{
    XWindowShot last = Screen(folder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        XWindowShot now = Screen(folder);
        if (now.Valid() && now.data == last.data) break;
        last = std::move(now);
    }
    return last;
}

// The box of the pixels of `colour` in a window's picture; left > right when there are none.
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool Valid() const { return left <= right; }
};
Box BoxOf(const XWindowShot& shot, uint32_t colour)
{
    Box box;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x)
            if (shot.Pixel(x, y) == colour) {
                box.left = std::min(box.left, x), box.right = std::max(box.right, x);
                box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
            }
    return box;
}

// The screen position of the X window `id`'s corner.
std::pair<int, int> ScreenCorner(const std::string& id)
{
    const std::string info = RunCommand("xwininfo -id " + id + " 2>/dev/null");
    auto number = [&](const std::string& label) {
        const size_t at = info.find(label);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + label.size());
    };
    return {number("Absolute upper-left X:"), number("Absolute upper-left Y:")};
}

// Whether the X focus is on the top-level window `id` (as xdotool gives it).
bool HasTheFocus(const std::string& id)
{
    std::string focus = RunCommand("xdotool getwindowfocus 2>/dev/null");
    while (!focus.empty() && (focus.back() == '\n' || focus.back() == ' ')) focus.pop_back();
    return focus == id;
}

class ImpressPoll : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0) return;
        // Before the core's install points TMPDIR into itself, where unopkg's user cannot enter.
        s_folder = fs::temp_directory_path() / ("slideaddin-impresspoll-" + std::to_string(getpid()));
        s_vote.Plug(kUnitProduct, kUnitRadio);
        const std::string stage = KAVRA_STAGE_DIR;
        s_core = new HeadlessTestCore;
        s_core->Start("impresspoll", 58700,
                      {"framekit.so", "paintkit.so", "mediakit.so", "docmodel.so", "pollengine.so", "pollpads.so",
                       "pollscreen.so", "stylusmgr.so", "streamfeed.so", "usagelink.so", "basewire.so", "pollwire.so",
                       "basestation.so"},
                      KOS_CORE_SYSTEM_PROCESS,
                      {IID_KVMManager, IID_KVDDeviceManager, IID_KHDHubManager, IID_KWSWindowFactory,
                       IID_KVMVoteViewFactory},
                      [&stage](TemporaryInstall& install) {
                          fs::copy(stage + "/devices", install.Install() + "/devices");
                          fs::create_directories(install.Install() + "/var");
                          CopyStageBesideThisSystemProgram(install.Root() + "/stage", install.Install() + "/var");
                      });
        if (s_core->root == nullptr) return;
        KDKConnectCore(s_core->root, nullptr);
        s_bound = BindVoteUnit(s_core->root, *s_vote.hub, s_vote.index, kUnitProduct, kUnitRadio);
        if (!s_bound) return;

        // The package of the copied install: its install-folder names the copy.
        const std::string copy = s_core->install->Root() + "/stage";
        const std::string package = s_folder.string() + "-slideaddin.oxt";
        RunCommand("rm -rf '" + s_folder.string() + "-package' && mkdir '" + s_folder.string() + "-package' && cd '" +
                   s_folder.string() + "-package' && unzip -q '" + copy + "/system/slideaddin.oxt' && printf '%s\\n' '" +
                   copy + "' > install-folder && zip -q -r '" + package + "' . && chmod a+r '" + package + "'");
        setenv("SAL_USE_VCLPLUGIN", "gen", 1);
        setenv("HOME", (s_folder / "home").c_str(), 1);
        s_started = s_office.Start(s_folder, package, &s_why);
    }
    static void TearDownTestSuite()
    {
        s_office.Stop();
        KDKDisconnectCore();
        if (s_core != nullptr) s_core->Stop();
        delete s_core;
        s_core = nullptr;
        s_vote.Unplug();
        if (!s_folder.empty()) {
            fs::remove_all(s_folder.string() + "-package");
            fs::remove(s_folder.string() + "-slideaddin.oxt");
        }
    }

    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0) GTEST_SKIP() << "no display";
        ASSERT_NE(s_core, nullptr);
        ASSERT_NE(s_core->root, nullptr);
        ASSERT_TRUE(s_bound) << "the base unit is not bound";
        ASSERT_TRUE(s_started) << s_why;
        s_office.Arm(90);
    }

    // A handset's answer as the unit sends it: `code` 1 to 5 are A to E.
    static void Answer(uint32_t handset, uint32_t code)
    {
        const auto data = SimVoteUnit::VoterData({{handset, 0, code, 40}});
        s_vote.hub->RadioSend(s_vote.index, data[0], data[1], std::vector<uint8_t>(data.begin() + 3, data.end()));
    }
    static Reference<frame::XFrame> FrameOf(const Reference<lang::XComponent>& document)
    {
        return Reference<frame::XModel>(document, UNO_QUERY_THROW)->getCurrentController()->getFrame();
    }
    static void Dispatch(const Reference<frame::XFrame>& frame, const std::string& command,
                         const Sequence<beans::PropertyValue>& arguments = {})
    {
        frame::DispatchHelper::create(s_office.Remote())->executeDispatch(Reference<frame::XDispatchProvider>(frame, UNO_QUERY_THROW),
                                                                 Ou("vnd.kavra.slideaddin:" + command), Ou(""), 0,
                                                                 arguments);
    }
    void PollOnTheShownSlide();
    std::string m_step; // what the test was doing, for a failure's message

    static inline HeadlessTestCore* s_core = nullptr;
    static inline SimVoteHub s_vote;
    static inline bool s_bound = false;
    static inline fs::path s_folder;
    static inline std::string s_why; // why the set-up stopped early
    static inline bool s_started = false;
    static inline real_office::RealOffice s_office;
};

} // namespace

TEST_F(ImpressPoll, APollOnTheShownQuestionSlideAddsTheCheckPictureUntilTheShowEnds)
{
    try {
        PollOnTheShownSlide();
    } catch (const uno::Exception& e) {
        FAIL() << "UNO exception: " << Narrow(e.Message) << " (" << m_step << ")";
    }
}

void ImpressPoll::PollOnTheShownSlide()
{
    const Reference<frame::XComponentLoader> loader(frame::Desktop::create(s_office.Remote()), UNO_QUERY_THROW);
    const Reference<lang::XComponent> document = loader->loadComponentFromURL(
        Ou("private:factory/simpress"), Ou("_blank"), 0,
        One(beans::PropertyValue(Ou("Hidden"), 0, Any(false), {})));
    ASSERT_TRUE(document.is());
    const Reference<frame::XFrame> edit = FrameOf(document);
    const Reference<drawing::XDrawPages> pages =
        Reference<drawing::XDrawPagesSupplier>(document, UNO_QUERY_THROW)->getDrawPages();
    m_step = "inserting the question slide";
    // The add-in's thread may still be starting: the command is given again until it is done.
    ASSERT_TRUE(WaitFor(
        [&] {
            if (pages->getCount() > 1) return true;
            Dispatch(edit, "InsertABC");
            return WaitFor([&] { return pages->getCount() > 1; }, 5);
        },
        60))
        << "no question slide was inserted";
    Reference<drawing::XDrawPage> question;
    pages->getByIndex(1) >>= question;
    // A plain slide after the question, for the show to move on to.
    pages->insertNewByIndex(1);
    ASSERT_TRUE(WaitFor([&] { return Tag(question, "kvmtag:CORRECT-ANSWER") == ""; }, 30));
    m_step = "setting the correct answer";
    // B is the correct answer with a weight of 2, set in the add-in's Set Answer dialog: its
    // radio buttons A, B and C stand 28 pixels apart in the Correct answer group, the weight's box
    // and the OK button below it (places in the dialog, which has no frame without a window
    // manager). OK writes the slide's tag and the B group's (on its first item).
    Dispatch(edit, "SetAnswer");
    std::string dialog;
    ASSERT_TRUE(WaitUntil([&] { return !(dialog = XWindowIdOf("Set Answer")).empty(); }, 30)) << "no Set Answer dialog";
    // The dialog's window is there before it shows, and a window manager puts it into its frame as
    // it maps, which moves it on the screen: the clicks go where it is once it is shown and its
    // place holds from one look to the next.
    std::pair<int, int> corner{-1, -1};
    ASSERT_TRUE(WaitUntil(
        [&] {
            if (!XWindowViewable(dialog)) return false;
            const std::pair<int, int> now = ScreenCorner(dialog);
            const bool settled = now == corner;
            corner = now;
            return settled;
        },
        30))
        << "the Set Answer dialog does not show still";
    const auto [dialogX, dialogY] = corner;
    const auto at = [x0 = dialogX, y0 = dialogY](int x, int y) {
        return "xdotool mousemove --sync " + std::to_string(x0 + x) + " " + std::to_string(y0 + y) + " click 1";
    };
    RunCommand(at(22, 65));
    // The keys go where the X focus is: to the dialog once the window manager has given it the
    // focus, which it may do well after the click on a loaded machine.
    RunCommand(at(122, 131));
    ASSERT_TRUE(WaitUntil([&] { return HasTheFocus(dialog); }, 10))
        << "the Set Answer dialog does not take the focus; it is on " << RunCommand("xdotool getwindowfocus");
    RunCommand("xdotool key End BackSpace BackSpace BackSpace type 2");
    RunCommand(at(42, 154));
    EXPECT_TRUE(WaitUntil([&] { return XWindowIdOf("Set Answer").empty(); }, 10)) << "the dialog stays after OK";
    std::string correct;
    ASSERT_TRUE(WaitFor([&] { return (correct = Tag(question, "kvmtag:CORRECT-ANSWER")) == "B"; }, 10))
        << "the slide's correct answer is " << correct;
    EXPECT_EQ(Tag(question, "kvmtag:QUESTION-WEIGHT"), "2");
    for (sal_Int32 i = 0; i < question->getCount(); ++i) {
        Reference<drawing::XShapes> group;
        question->getByIndex(i) >>= group;
        Reference<uno::XInterface> first;
        if (!group.is() || group->getCount() == 0 || !(group->getByIndex(0) >>= first)) continue;
        const std::string letter = Tag(first, "kvmgrp:ANSWER-GROUP");
        EXPECT_EQ(Tag(first, "kvmgrp:CORRECT-ANSWER") == "YES", letter == "B") << letter;
    }

    m_step = "starting the show";
    // The show on the question slide, with the vote tool bar.
    Reference<container::XNamed> name(question, UNO_QUERY_THROW);
    const Reference<presentation::XPresentation2> show(
        Reference<presentation::XPresentationSupplier>(document, UNO_QUERY_THROW)->getPresentation(), UNO_QUERY_THROW);
    Reference<beans::XPropertySet>(show, UNO_QUERY_THROW)->setPropertyValue(Ou("FirstPage"), Any(name->getName()));
    // The show starts once the office has redrawn its edit view after the Set Answer dialog. A show
    // that is still not drawn (its window keeps the edit view's picture and takes no input) is
    // ended and started again; the edit view's top left corner (its menu bar) is covered once a
    // show is drawn.
    const uint32_t editCorner = SettledScreen(s_folder, 30).Pixel(5, 5);
    bool drawn = false;
    for (int start = 0; start < 3 && !drawn; ++start) {
        if (start > 0) {
            show->end();
            ASSERT_TRUE(WaitFor([&] { return !show->isRunning(); }, 30)) << "the undrawn show did not end";
        }
        show->start();
        ASSERT_TRUE(WaitFor(
            [&] {
                const Reference<presentation::XSlideShowController> controller = show->getController();
                return show->isRunning() && controller.is() && controller->getCurrentSlideIndex() == 1;
            },
            30))
            << "the show did not start on the question slide";
        drawn = WaitUntil([&] { return Screen(s_folder).Pixel(5, 5) != editCorner; }, 10);
    }
    ASSERT_TRUE(drawn) << "no show was drawn in three starts";
    s_office.Arm(90); // the rest of the test's time from here
    std::string bar;
    ASSERT_TRUE(WaitUntil([&] { return !(bar = XWindowIdOf("kavra Vote")).empty(); }, 30)) << "no vote tool bar";

    m_step = "choosing the class";
    // The anonymous class, chosen in the add-in's class list, lets the poll button start a poll
    // once the unit is there; the tool bar's combo box is told the choice.
    CommandWatch classList(edit, "Classes");
    ASSERT_TRUE(classList.Offered()) << "the add-in offers no class list";
    Box poll;
    ASSERT_TRUE(WaitFor(
        [&] {
            Dispatch(edit, "Classes",
                     One(beans::PropertyValue(Ou("Text"), 0, Any(Ou("Anonymous Class")), {})));
            return (poll = BoxOf(TakeXWindowShot(bar, s_folder.string()), kPollGreen)).Valid();
        },
        60))
        << "the poll button is not enabled";
    EXPECT_TRUE(WaitFor([&] { return classList.Status().Text() == "Anonymous Class"; }, 10))
        << "the class list's combo box shows \"" << classList.Status().Text() << "\"";
    const auto [left, top] = ScreenCorner(bar);
    const std::string click = "xdotool mousemove --sync " + std::to_string(left + (poll.left + poll.right) / 2) + " " +
                              std::to_string(top + (poll.top + poll.bottom) / 2) + " click 1";

    m_step = "starting the poll";
    const size_t questions = s_vote.unit->Written(0x03, 0x83).size();
    RunCommand(click);
    ASSERT_TRUE(WaitUntil([&] { return s_vote.unit->Written(0x03, 0x83).size() > questions; }, 30))
        << "the question did not reach the unit";
    if (const char* shots = std::getenv("KAVRA_ROAD_SHOTS"))
        RunCommand("mkdir -p '" + std::string(shots) + "' && xwd -root -silent -out '" + (s_folder / "poll.xwd").string() +
                   "' && ffmpeg -loglevel error -y -i '" + (s_folder / "poll.xwd").string() + "' '" + shots +
                   "/impress-poll.png'");
    EXPECT_EQ(CheckPictures(question), 0);
    // A click on the show during the poll keeps its slide.
    const Reference<presentation::XSlideShowController> controller = show->getController();
    RunCommand("xdotool mousemove --sync 640 900 click 1");
    sleep(2);
    EXPECT_EQ(controller->getCurrentSlideIndex(), 1) << "a click during the poll moved the show on";

    m_step = "ending the poll";
    Answer(0, 2);
    RunCommand(click);
    EXPECT_TRUE(WaitFor([&] { return CheckPictures(question) == 1; }, 30)) << "no check picture after the poll";
    // After the poll a click moves the show on (the add-in lets clicks through again a moment
    // after the check picture comes).
    EXPECT_TRUE(WaitFor(
        [&] {
            RunCommand("xdotool mousemove --sync 640 900 click 1");
            return WaitFor([&] { return controller->getCurrentSlideIndex() == 2; }, 2);
        },
        20))
        << "a click after the poll left the show on slide " << controller->getCurrentSlideIndex()
        << "; windows shown:\n" << ShownWindowNames();

    m_step = "ending the show";
    show->end();
    EXPECT_TRUE(WaitFor([&] { return !show->isRunning(); }, 30));
    EXPECT_TRUE(WaitFor([&] { return CheckPictures(question) == 0; }, 30)) << "the check picture stays after the show";

    m_step = "moving between slides";
    // The set-answer button is enabled on a question slide only, as the current slide changes
    // (no shape selected on either slide).
    {
        CommandWatch setAnswer(edit, "SetAnswer");
        ASSERT_TRUE(setAnswer.Offered()) << "the add-in offers no set-answer command";
        const Reference<drawing::XDrawView> view(edit->getController(), UNO_QUERY_THROW);
        Reference<drawing::XDrawPage> plain;
        pages->getByIndex(0) >>= plain;
        for (int round = 0; round < 2; ++round) {
            view->setCurrentPage(question);
            EXPECT_TRUE(WaitFor([&] { return setAnswer.Status().Enabled(); }, 10)) << "not enabled on the question slide";
            view->setCurrentPage(plain);
            EXPECT_TRUE(WaitFor([&] { return !setAnswer.Status().Enabled(); }, 10)) << "enabled on a plain slide";
        }
        view->setCurrentPage(question);
        EXPECT_TRUE(WaitFor([&] { return setAnswer.Status().Enabled(); }, 10)) << "not enabled back on the question";
    }
    Reference<util::XCloseable>(document, UNO_QUERY_THROW)->close(true);
}

