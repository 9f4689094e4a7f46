// The add-in's UNO component inside Impress: a job on application start that starts the add-in's
// GUI thread (the in-process core, the add-in logic and its windows), a protocol handler for the
// tool bar's commands (vnd.kavra.slideaddin:...), and listeners on the documents' events, the
// edit view's selection and the running show. Impress's threads only post to the GUI thread and
// never wait on it: a wait while Impress holds its lock would deadlock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <com/sun/star/awt/MessageBoxButtons.hpp>
#include <com/sun/star/awt/MessageBoxType.hpp>
#include <com/sun/star/awt/Toolkit.hpp>
#include <com/sun/star/awt/XMessageBox.hpp>
#include <com/sun/star/awt/XMessageBoxFactory.hpp>
#include <com/sun/star/awt/XWindowPeer.hpp>
#include <com/sun/star/beans/NamedValue.hpp>
#include <com/sun/star/beans/PropertyChangeEvent.hpp>
#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertyChangeListener.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/document/DocumentEvent.hpp>
#include <com/sun/star/document/EventObject.hpp>
#include <com/sun/star/document/XEventBroadcaster.hpp>
#include <com/sun/star/document/XEventListener.hpp>
#include <com/sun/star/document/XDocumentEventBroadcaster.hpp>
#include <com/sun/star/document/XDocumentEventListener.hpp>
#include <com/sun/star/frame/ControlCommand.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XTerminateListener.hpp>
#include <com/sun/star/frame/FeatureStateEvent.hpp>
#include <com/sun/star/frame/XController2.hpp>
#include <com/sun/star/frame/XDispatch.hpp>
#include <com/sun/star/frame/XDispatchProvider.hpp>
#include <com/sun/star/frame/XStatusListener.hpp>
#include <com/sun/star/frame/theGlobalEventBroadcaster.hpp>
#include <com/sun/star/lang/XInitialization.hpp>
#include <com/sun/star/lang/XServiceInfo.hpp>
#include <com/sun/star/lang/XSingleComponentFactory.hpp>
#include <com/sun/star/presentation/XPresentation2.hpp>
#include <com/sun/star/presentation/XPresentationSupplier.hpp>
#include <com/sun/star/presentation/XSlideShowController.hpp>
#include <com/sun/star/presentation/XSlideShowListener.hpp>
#include <com/sun/star/task/XJob.hpp>
#include <com/sun/star/util/URL.hpp>
#include <com/sun/star/view/XSelectionChangeListener.hpp>
#include <com/sun/star/view/XSelectionSupplier.hpp>
#include <cppuhelper/implbase1.hxx>
#include <cppuhelper/implbase2.hxx>
#include <cppuhelper/implbase4.hxx>
#include <rtl/ref.hxx>
#include <cppuhelper/implementationentry.hxx>
#include <cppuhelper/supportsservice.hxx>
#include <rtl/process.h>

#include "KVMAddinCore.h"
#include "KVMModelModule.h"
#include "KVMPowerPointPlugin.h"
#include "KVMUnoHost.h"
#include "kdk/KDKCore.h"
#include "kpl/text.h"
#include "kpl/window.h"

namespace {

// A sequence of one element.
template <class T>
css::uno::Sequence<T> One(const T& value)
{
    css::uno::Sequence<T> out(1);
    out.getArray()[0] = value;
    return out;
}

using namespace css;
using uno::Any;
using uno::Reference;
using uno::Sequence;
using uno::UNO_QUERY;
using uno::UNO_QUERY_THROW;
using rtl::OUString;

constexpr char16_t kProtocol[] = u"vnd.kavra.slideaddin:";
constexpr char16_t kHandlerName[] = u"org.kavra.slideaddin.ProtocolHandler";
constexpr char16_t kJobName[] = u"org.kavra.slideaddin.Job";

// The entries of the tool bar's "Insert Question" drop-down, each with the question it inserts.
struct InsertChoice {
    std::u16string_view title;
    KVMAddinButton button;
};
constexpr InsertChoice kInsertChoices[] = {
    {u"True/False", KVMAddinButton::InsertTF}, {u"AB", KVMAddinButton::InsertAB},
    {u"ABC", KVMAddinButton::InsertABC},       {u"ABCD", KVMAddinButton::InsertABCD},
    {u"ABCDE", KVMAddinButton::InsertABCDE},
};

OUString Ou(std::u16string_view text)
{
    return OUString(reinterpret_cast<const sal_Unicode*>(text.data()), static_cast<sal_Int32>(text.size()));
}
std::u16string Std(const OUString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()), static_cast<size_t>(text.getLength()));
}

// The add-in of the process: its GUI thread owns the core, the add-in and the windows.
bool OfficeHasNoUserInterface()
{
    const sal_uInt32 count = rtl_getAppCommandArgCount();
    for (sal_uInt32 i = 0; i < count; ++i) {
        OUString argument;
        rtl_getAppCommandArg(i, &argument.pData);
        for (const char* flag : {"--headless", "-headless", "--invisible", "-invisible", "--convert-to", "-convert-to",
                                 "--print-to-file", "-print-to-file", "--cat", "-cat"})
            if (argument.equalsAscii(flag)) return true;
    }
    return false;
}

class Runtime final : public KVMUnoToolbarState {
public:
    static Runtime& Get()
    {
        static Runtime* runtime = new Runtime(); // lives as long as the process
        return *runtime;
    }

    void Start(const Reference<uno::XComponentContext>& context)
    {
        // An office without a user interface (a conversion, a print to file) has no show to
        // vote in and no tool bar to show: the add-in stays out of its way.
        if (OfficeHasNoUserInterface()) return;
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_started || !context.is()) return;
        m_started = true;
        m_host = std::make_unique<KVMUnoHost>(context, this);
        m_thread = std::thread([this] { Run(); });
        m_thread.detach();
    }

    // Runs `work` on the GUI thread with the add-in; nothing when it is not running.
    void Post(std::function<void(KVMPowerPointPlugin&, KVMUnoHost&)> work)
    {
        m_queue.Post([this, work] {
            if (m_plugin != nullptr && !m_ending) work(*m_plugin, *m_host);
        });
    }
    KVMUnoHost* Host() { return m_host.get(); }

    // Whether the add-in could not start for want of the suite; `why` then says so for the
    // teacher. An add-in that found no install of the suite looks again first (a program of the
    // suite may have run since and left its folder): when one is there now, the add-in starts
    // over with it and this answers false.
    bool Unreachable(std::u16string* why)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!m_unreachable || m_ending) return false;
        if (!m_suiteFound && !KVMFindSuite(KVMOwnFolder()).empty()) {
            m_unreachable = false;
            m_done = false;
            m_thread = std::thread([this] { Run(); });
            m_thread.detach();
            return false;
        }
        std::string folders;
        for (const std::string& folder : m_looked) folders += (folders.empty() ? "" : ", ") + folder;
        *why = kpl::FromUtf8(
            m_suiteFound ? "The vote tool bar cannot start KavraSuite from " + folders + "." :
                         "The vote tool bar cannot start KavraSuite: no install of the suite was found" +
                             (folders.empty() ? std::string() : " (looked in " + folders + ")") +
                             ". Start a program of the suite once, then use the tool bar again.");
        return true;
    }

    // The office ends: the add-in disconnects and the in-process core stops on the GUI thread, so
    // that nothing of them is left when the process's exit runs the modules' static destructors.
    // Waits at most 10 s. From here on the GUI thread calls nothing of the office, which may hold
    // its lock while it waits here.
    void Stop()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!m_started) return;
        m_ending = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool asked = false;
        while (!m_done && std::chrono::steady_clock::now() < deadline) {
            // The GUI thread may not have made its window yet: the request is made again.
            if (!asked) {
                hold.unlock();
                asked = m_queue.Post([] { kpl::PostQuitMessage(0); });
                hold.lock();
            }
            m_finished.wait_for(hold, std::chrono::milliseconds(50));
        }
    }

    // The tool bar's status listeners, by command.
    void AddListener(const OUString& command, const Reference<frame::XStatusListener>& listener)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_listeners.emplace(command, listener);
        }
        Tell(command, listener);
    }
    void RemoveListener(const OUString& command, const Reference<frame::XStatusListener>& listener)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (auto it = m_listeners.lower_bound(command); it != m_listeners.end() && it->first == command; ++it)
            if (it->second == listener) {
                m_listeners.erase(it);
                return;
            }
    }

    void AnswerButtonChanged(bool enabled) override
    {
        m_answerEnabled = enabled;
        TellAll(u"SetAnswer");
    }
    void ClassListChanged(const std::vector<std::u16string>& items, int32_t listIndex) override
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_items = items;
            m_listIndex = listIndex;
        }
        TellAll(u"Classes");
    }

private:
    void Run()
    {
        std::vector<std::string> tried;
        const std::string folder = KVMFindSuite(KVMOwnFolder(), &tried);
        bool running = false;
        if (!folder.empty() && m_queue.Create()) {
            running = m_core.Start(folder, &m_queue);
            if (running && !m_ending) {
                KDKPtr<KVMVoteViewFactory> factory;
                KOSInterface* object = nullptr;
                if (KDKRoot->GetService(&IID_KVMVoteViewFactory, &object) && object != nullptr) {
                    object->QueryInterface(&IID_KVMVoteViewFactory, reinterpret_cast<void**>(&factory));
                    object->Release();
                }
                m_plugin = new KVMPowerPointPlugin(m_host.get());
                m_plugin->Connect(factory.Get());
                factory.Release();
                kpl::MSG message{};
                while (!m_ending && kpl::GetMessage(&message, nullptr, 0, 0) > 0) {
                    kpl::TranslateMessage(&message);
                    kpl::DispatchMessage(&message);
                }
                delete m_plugin;
                m_plugin = nullptr;
            }
            m_core.Stop();
            m_queue.Destroy();
        }
        std::lock_guard<std::mutex> hold(m_lock);
        if (!running && !m_ending) {
            // The teacher hears why when the tool bar is used.
            m_unreachable = true;
            m_suiteFound = !folder.empty();
            m_looked = folder.empty() ? tried : std::vector<std::string>{folder};
        }
        m_done = true;
        m_finished.notify_all();
    }

    OUString Command(std::u16string_view name) { return Ou(kProtocol) + Ou(name); }

    void TellAll(std::u16string_view name)
    {
        if (m_ending) return;
        const OUString command = Command(name);
        std::vector<Reference<frame::XStatusListener>> listeners;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            for (auto it = m_listeners.lower_bound(command); it != m_listeners.end() && it->first == command; ++it)
                listeners.push_back(it->second);
        }
        for (const auto& listener : listeners) Tell(command, listener);
    }

    void Tell(const OUString& command, const Reference<frame::XStatusListener>& listener)
    {
        frame::FeatureStateEvent event;
        event.FeatureURL.Complete = command;
        event.IsEnabled = true;
        if (command == Command(u"SetAnswer")) {
            event.IsEnabled = m_answerEnabled;
        } else if (command == Command(u"Insert")) {
            // The office's drop-down button shows as its menu the list its command's status
            // gives; a choice comes back as the command with the chosen entry's text.
            Sequence<OUString> list(static_cast<sal_Int32>(std::size(kInsertChoices)));
            for (size_t i = 0; i < std::size(kInsertChoices); ++i) list.getArray()[i] = Ou(kInsertChoices[i].title);
            frame::ControlCommand setList;
            setList.Command = Ou(u"SetList");
            setList.Arguments = One(beans::NamedValue(Ou(u"List"), Any(list)));
            event.State <<= setList;
        } else if (command == Command(u"Classes")) {
            std::vector<std::u16string> items;
            int32_t index = 0;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                items = m_items;
                index = m_listIndex;
            }
            Sequence<OUString> list(static_cast<sal_Int32>(items.size()));
            for (size_t i = 0; i < items.size(); ++i) list.getArray()[i] = Ou(items[i]);
            frame::ControlCommand setList;
            setList.Command = Ou(u"SetList");
            setList.Arguments = One(beans::NamedValue(Ou(u"List"), Any(list)));
            event.State <<= setList;
            try {
                listener->statusChanged(event);
            } catch (const uno::Exception&) {
            }
            frame::ControlCommand setText;
            setText.Command = Ou(u"SetText");
            setText.Arguments = One(beans::NamedValue(
                Ou(u"Text"), Any(index >= 1 && index <= static_cast<int32_t>(items.size()) ? Ou(items[index - 1])
                                                                                          : OUString())));
            event.State <<= setText;
        }
        try {
            listener->statusChanged(event);
        } catch (const uno::Exception&) {
        }
    }

    std::mutex m_lock;
    std::condition_variable m_finished;
    std::thread m_thread;
    bool m_started = false;        // the GUI thread was started
    bool m_done = false;           // the GUI thread has ended
    bool m_unreachable = false;    // it ended without starting the add-in (not for the office's end)
    bool m_suiteFound = false;     // then: an install was found but its core did not start
    std::vector<std::string> m_looked; // then: the folders looked at
    std::atomic<bool> m_ending{false};
    KVMHostThreadQueue m_queue;
    KVMAddinCore m_core;
    std::unique_ptr<KVMUnoHost> m_host;
    KVMPowerPointPlugin* m_plugin = nullptr;
    std::multimap<OUString, Reference<frame::XStatusListener>> m_listeners;
    std::atomic<bool> m_answerEnabled{false};
    std::vector<std::u16string> m_items;
    int32_t m_listIndex = 0;
};

class ShowListener final : public cppu::WeakImplHelper1<presentation::XSlideShowListener> {
public:
    void SAL_CALL paused() override {}
    void SAL_CALL resumed() override {}
    void SAL_CALL slideTransitionStarted() override
    {
        Runtime::Get().Post([](KVMPowerPointPlugin& plugin, KVMUnoHost&) { plugin.OnSlideShowNextSlide(); });
    }
    void SAL_CALL slideTransitionEnded() override {}
    void SAL_CALL slideAnimationsEnded() override {}
    void SAL_CALL slideEnded(sal_Bool) override {}
    void SAL_CALL hyperLinkClicked(const OUString&) override {}
    void SAL_CALL beginEvent(const Reference<animations::XAnimationNode>&) override {}
    void SAL_CALL endEvent(const Reference<animations::XAnimationNode>&) override {}
    void SAL_CALL repeat(const Reference<animations::XAnimationNode>&, sal_Int32) override {}
    void SAL_CALL disposing(const lang::EventObject&) override {}
};

// The edit view's selection, and its current slide, which changes without a selection change
// when no shape was selected on either slide (the controller's CurrentPage property tells it).
class ViewListener final
    : public cppu::WeakImplHelper2<view::XSelectionChangeListener, beans::XPropertyChangeListener> {
public:
    void SAL_CALL selectionChanged(const lang::EventObject&) override { Follow(); }
    void SAL_CALL propertyChange(const beans::PropertyChangeEvent&) override { Follow(); }
    void SAL_CALL disposing(const lang::EventObject&) override {}

private:
    static void Follow()
    {
        Runtime::Get().Post([](KVMPowerPointPlugin& plugin, KVMUnoHost&) { plugin.OnSelectionChange(); });
    }
};

bool IsPresentation(const Reference<frame::XModel>& model)
{
    const Reference<lang::XServiceInfo> info(model, UNO_QUERY);
    return info.is() && info->supportsService(Ou(u"com.sun.star.presentation.PresentationDocument"));
}

// The show's start and end: Impress tells them only to the listeners of the document itself
// (the global broadcaster does not pass them on), so each presentation gets one of these.
class ShowEventListener final : public cppu::WeakImplHelper1<document::XEventListener> {
public:
    void SAL_CALL notifyEvent(const document::EventObject& event) override
    {
        const Reference<frame::XModel> model(event.Source, UNO_QUERY);
        KVMUnoHost* host = Runtime::Get().Host();
        if (host == nullptr || !model.is()) return;
        if (event.EventName == Ou(u"OnStartPresentation")) {
            if (const auto controller = model->getCurrentController(); controller.is())
                host->SetFrame(controller->getFrame());
            // The show's controller may not be there yet: it is watched from the add-in's thread.
            // The first slide may come before the show's listener: it counts as the next slide.
            Runtime::Get().Post([](KVMPowerPointPlugin& plugin, KVMUnoHost& host) {
                host.WatchShow(new ShowListener());
                plugin.OnSlideShowBegin();
                plugin.OnSlideShowNextSlide();
            });
        } else if (event.EventName == Ou(u"OnEndPresentation")) {
            Runtime::Get().Post([](KVMPowerPointPlugin& plugin, KVMUnoHost& host) {
                plugin.OnSlideShowEnd();
                host.WatchShow(nullptr);
            });
        }
    }
    void SAL_CALL disposing(const lang::EventObject&) override {}
};

class DocumentListener final : public cppu::WeakImplHelper1<document::XDocumentEventListener> {
public:
    void SAL_CALL documentEventOccured(const document::DocumentEvent& event) override
    {
        const Reference<frame::XModel> model(event.Source, UNO_QUERY);
        // Without the runtime (an office without a user interface) there is nothing to follow.
        if (Runtime::Get().Host() == nullptr || !IsPresentation(model)) return;
        const OUString& name = event.EventName;
        if (name == Ou(u"OnViewCreated") || name == Ou(u"OnLoad") || name == Ou(u"OnNew") || name == Ou(u"OnFocus")) {
            if (const Reference<document::XEventBroadcaster> events(model, UNO_QUERY);
                events.is() && m_models.insert(model.get()).second)
                events->addEventListener(new ShowEventListener());
            const Reference<frame::XController> controller = model->getCurrentController();
            if (!controller.is()) return;
            Runtime::Get().Host()->SetFrame(controller->getFrame());
            const Reference<view::XSelectionSupplier> selection(controller, UNO_QUERY);
            if (selection.is() && m_watched.insert(controller.get()).second) {
                const rtl::Reference<ViewListener> listener = new ViewListener();
                selection->addSelectionChangeListener(listener.get());
                const Reference<beans::XPropertySet> properties(controller, UNO_QUERY);
                try {
                    if (properties.is()) properties->addPropertyChangeListener(Ou(u"CurrentPage"), listener.get());
                } catch (const uno::Exception&) {
                    // A controller without the property: the selection listener alone follows it.
                }
            }
        } else if (name == Ou(u"OnUnload")) {
            // A later document may be made at the same address.
            m_models.erase(model.get());
            Runtime::Get().Host()->Forget(model);
        } else if (name == Ou(u"OnViewClosed")) {
            m_watched.erase(event.ViewController.get());
        }
    }
    void SAL_CALL disposing(const lang::EventObject&) override {}

private:
    std::set<void*> m_models;
    std::set<void*> m_watched;
};

class TerminateListener final : public cppu::WeakImplHelper1<frame::XTerminateListener> {
public:
    void SAL_CALL queryTermination(const lang::EventObject&) override {}
    void SAL_CALL notifyTermination(const lang::EventObject&) override { Runtime::Get().Stop(); }
    void SAL_CALL disposing(const lang::EventObject&) override {}
};

class Job final : public cppu::WeakImplHelper2<task::XJob, lang::XServiceInfo> {
public:
    explicit Job(Reference<uno::XComponentContext> context) : m_context(std::move(context)) {}
    Any SAL_CALL execute(const Sequence<beans::NamedValue>&) override
    {
        if (OfficeHasNoUserInterface()) return {};
        static std::once_flag once;
        std::call_once(once, [this] {
            Runtime::Get().Start(m_context);
            try {
                frame::theGlobalEventBroadcaster::get(m_context)->addDocumentEventListener(new DocumentListener());
                frame::Desktop::create(m_context)->addTerminateListener(new TerminateListener());
            } catch (const uno::Exception&) {
            }
        });
        return {};
    }
    OUString SAL_CALL getImplementationName() override { return Ou(kJobName); }
    sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return One(Ou(u"com.sun.star.task.Job")); }

private:
    Reference<uno::XComponentContext> m_context;
};

class ProtocolHandler final
    : public cppu::WeakImplHelper4<frame::XDispatchProvider, frame::XDispatch, lang::XInitialization, lang::XServiceInfo> {
public:
    explicit ProtocolHandler(Reference<uno::XComponentContext> context) : m_context(std::move(context)) {}

    void SAL_CALL initialize(const Sequence<Any>& arguments) override
    {
        for (const Any& argument : arguments) {
            Reference<frame::XFrame> frame;
            if (argument >>= frame) m_frame = frame;
        }
        Runtime::Get().Start(m_context);
    }
    Reference<frame::XDispatch> SAL_CALL queryDispatch(const util::URL& url, const OUString&, sal_Int32) override
    {
        return url.Complete.startsWith(Ou(kProtocol)) ? Reference<frame::XDispatch>(this) : nullptr;
    }
    Sequence<Reference<frame::XDispatch>> SAL_CALL
    queryDispatches(const Sequence<frame::DispatchDescriptor>& requests) override
    {
        Sequence<Reference<frame::XDispatch>> out(requests.getLength());
        for (sal_Int32 i = 0; i < requests.getLength(); ++i)
            out.getArray()[i] = queryDispatch(requests[i].FeatureURL, requests[i].FrameName, requests[i].SearchFlags);
        return out;
    }
    void SAL_CALL dispatch(const util::URL& url, const Sequence<beans::PropertyValue>& arguments) override
    {
        // An office without a user interface never starts the add-in: it has no host, and its
        // commands are refused.
        KVMUnoHost* host = Runtime::Get().Host();
        if (host == nullptr) return;
        if (std::u16string why; Runtime::Get().Unreachable(&why)) {
            TellCannotStart(why);
            return;
        }
        const std::u16string command = Std(url.Complete.copy(static_cast<sal_Int32>(std::u16string_view(kProtocol).size())));
        if (m_frame.is()) host->SetFrame(m_frame);
        static const std::map<std::u16string, KVMAddinButton> kButtons = {
            {u"InsertTF", KVMAddinButton::InsertTF},       {u"InsertAB", KVMAddinButton::InsertAB},
            {u"InsertABC", KVMAddinButton::InsertABC},     {u"InsertABCD", KVMAddinButton::InsertABCD},
            {u"InsertABCDE", KVMAddinButton::InsertABCDE}, {u"SetAnswer", KVMAddinButton::SetAnswer}};
        std::optional<KVMAddinButton> button;
        if (const auto it = kButtons.find(command); it != kButtons.end()) {
            button = it->second;
        } else if (command == u"Insert") {
            // A choice of the drop-down's menu, by its text.
            OUString text;
            for (const auto& argument : arguments)
                if (argument.Name == Ou(u"Text")) argument.Value >>= text;
            for (const InsertChoice& choice : kInsertChoices)
                if (Std(text) == choice.title) button = choice.button;
        }
        if (button) {
            const KVMAddinButton pressed = *button;
            Runtime::Get().Post([pressed](KVMPowerPointPlugin& plugin, KVMUnoHost&) { plugin.OnButtonClick(pressed); });
        } else if (command == u"Classes") {
            OUString text;
            for (const auto& argument : arguments)
                if (argument.Name == Ou(u"Text")) argument.Value >>= text;
            const std::u16string chosen = Std(text);
            Runtime::Get().Post([chosen](KVMPowerPointPlugin& plugin, KVMUnoHost& host) {
                host.ClassList().Chosen(chosen);
                plugin.OnDropDownChange();
            });
        }
    }
    void SAL_CALL addStatusListener(const Reference<frame::XStatusListener>& listener, const util::URL& url) override
    {
        if (listener.is()) Runtime::Get().AddListener(url.Complete, listener);
    }
    void SAL_CALL removeStatusListener(const Reference<frame::XStatusListener>& listener, const util::URL& url) override
    {
        Runtime::Get().RemoveListener(url.Complete, listener);
    }
    OUString SAL_CALL getImplementationName() override { return Ou(kHandlerName); }
    sal_Bool SAL_CALL supportsService(const OUString& name) override { return cppu::supportsService(this, name); }
    Sequence<OUString> SAL_CALL getSupportedServiceNames() override { return One(Ou(u"com.sun.star.frame.ProtocolHandler")); }

private:
    // A box of the office over the frame's window (the office's thread runs the command).
    void TellCannotStart(const std::u16string& why)
    {
        try {
            const Reference<awt::XWindowPeer> parent(m_frame.is() ? m_frame->getContainerWindow() : nullptr, UNO_QUERY);
            const Reference<awt::XMessageBoxFactory> boxes(awt::Toolkit::create(m_context), UNO_QUERY_THROW);
            const Reference<awt::XMessageBox> box = boxes->createMessageBox(
                parent, awt::MessageBoxType_ERRORBOX, awt::MessageBoxButtons::BUTTONS_OK, Ou(u"KavraSuite"), Ou(why));
            if (box.is()) box->execute();
        } catch (const uno::Exception&) {
        }
    }

    Reference<uno::XComponentContext> m_context;
    Reference<frame::XFrame> m_frame;
};

Reference<uno::XInterface> SAL_CALL CreateJob(const Reference<uno::XComponentContext>& context)
{
    return static_cast<cppu::OWeakObject*>(new Job(context));
}
Reference<uno::XInterface> SAL_CALL CreateHandler(const Reference<uno::XComponentContext>& context)
{
    return static_cast<cppu::OWeakObject*>(new ProtocolHandler(context));
}
OUString SAL_CALL JobName() { return Ou(kJobName); }
OUString SAL_CALL HandlerName() { return Ou(kHandlerName); }
Sequence<OUString> SAL_CALL JobServices() { return One(Ou(u"com.sun.star.task.Job")); }
Sequence<OUString> SAL_CALL HandlerServices() { return One(Ou(u"com.sun.star.frame.ProtocolHandler")); }

const cppu::ImplementationEntry kEntries[] = {
    {CreateJob, JobName, JobServices, cppu::createSingleComponentFactory, nullptr, 0},
    {CreateHandler, HandlerName, HandlerServices, cppu::createSingleComponentFactory, nullptr, 0},
    {nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* component_getFactory(const char* name, void* services,
                                                                             void* registry)
{
    return cppu::component_getFactoryHelper(name, services, registry, kEntries);
}
