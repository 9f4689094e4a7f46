// viewhost: a notebook window for the X11 tests of the page view. It loads the staged modules in a
// core of its own, makes a document manager for a host window and puts the view factory's page
// view in it, filling the window. It prints "ready" once the page is on screen, then serves the
// window thread and answers one command per line on its standard input:
//   tool NAME   make the named editor tool current ("PEN", "ERASER", ...), answers "ok"
//   strokes     "strokes N W1 W2 ..." for the ink strokes of the current page and their widths
//   textframe   "frame X Y" for the screen position of the in-place text editor's client area,
//               "frame none" while no text is edited
//   add KIND X1 Y1 X2 Y2   puts a filled rectangle or an image ("rect", "image") on the page, "ok"
//   objects     "objects N S CX,CY,V ..." for the page's N objects, S of them selected, with their
//               centres and visibility
//   undo, canundo   undoes one step ("ok"); "canundo 0" or "canundo 1"
//   origin      "origin X Y": the screen position of the view's client area
//   focus       "focus 1" when the host window is the foreground window, else "focus 0"
//   quit        ends
// Usage: viewhost --install STAGE_DIR --title TITLE [--width W --height H --x X]
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "CoreTestHelpers.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTools.h"
#include "kom/KOMObjectFactory.h"
#include "kom/KOMView.h"
#include "kgs/KGSGraphics.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kos/KOSApplication.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

bool HostApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}

void ServeWindowThread(uint32_t ms)
{
    const uint64_t end = kpl::GetTickCount64() + ms;
    do {
        kpl::MSG message{};
        while (kpl::PeekMessage(&message, nullptr, 0, 0, kpl::PM_REMOVE)) {
            kpl::TranslateMessage(&message);
            kpl::DispatchMessage(&message);
        }
        kpl::MsgWaitForMultipleObjects(0, nullptr, false, 2, kpl::QS_ALLINPUT);
    } while (kpl::GetTickCount64() < end);
}

std::string Option(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

uint32_t ToolNamed(const std::string& name)
{
    for (const KOM_TOOL_NAME& tool : KOM_TOOL_NAMES) {
        std::string text;
        for (const char16_t* c = tool.name; *c != 0; ++c) text += static_cast<char>(*c);
        if (text == name) return tool.tool;
    }
    return 0;
}

std::string Strokes(KOMDocumentManager* manager)
{
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMLayerObject> layer;
    std::string widths;
    int count = 0;
    if (manager->GetDocument(&document) && document->GetCurrentPage(&page) && page->GetCurrentLayer(&layer))
        for (uint32_t i = 0; i < layer->GetChildCount(); ++i) {
            KDKPtr<KOMObject> child;
            if (!layer->GetChild(i, &child) || child->GetType() != KOM_TYPE_STROKE) continue;
            ++count;
            widths += " " + std::to_string(child->GetLineWidth());
        }
    return "strokes " + std::to_string(count) + widths;
}

// The commands of the drag-and-drop tests; false for any other line.
bool AnswerDropCommand(const std::string& line, KOSRoot* root, KOMDocumentManager* manager, KOMView* view,
                       KWSWindow* host, KWSWindow* viewWindow)
{
    KDKPtr<KOMDocumentObject> document;
    KDKPtr<KOMPageObject> page;
    KDKPtr<KOMLayerObject> layer;
    manager->GetDocument(&document);
    if (document.IsValid()) document->GetCurrentPage(&page);
    if (page.IsValid()) page->GetCurrentLayer(&layer);
    char kind[16] = {};
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (std::sscanf(line.c_str(), "add %15s %f %f %f %f", kind, &x1, &y1, &x2, &y2) == 5) {
        KDKPtr<KOMObjectFactory> objects = RootService<KOMObjectFactory>(root, IID_KOMObjectFactory);
        KDKPtr<KGSGraphicsFactory> graphics = RootService<KGSGraphicsFactory>(root, IID_KGSGraphicsFactory);
        KDKPtr<KOMObject> object;
        KDKPtr<KGSOffScreenGraphics> picture;
        KGSImage* image = nullptr;
        if (std::strcmp(kind, "image") == 0 && graphics.IsValid() &&
            graphics->CreateOffScreenGraphics(static_cast<uint32_t>(x2 - x1), static_cast<uint32_t>(y2 - y1), &picture)) {
            picture->FillRectangle(0, 0, x2 - x1, y2 - y1, 0xFF204080);
            picture->GetImage(&image);
        }
        const bool made = objects.IsValid() &&
                          (image != nullptr ? objects->CreateImage(x1, y1, x2, y2, 0, image, 0, &object)
                                            : objects->CreateRectangle(x1, y1, x2, y2, 2, 0xFF000000, 0, 0xFF204080, 0,
                                                                       &object));
        std::cout << (made && layer.IsValid() && layer->AddObject(object.Get()) ? "ok" : "failed") << std::endl;
        return true;
    }
    if (line == "objects") {
        KDKPtr<KOMObject> selection;
        KDKPtr<KOMGroupObject> selected;
        if (view->GetSelection(&selection) && selection.IsValid())
            selection->QueryInterface(&IID_KOMGroupObject, reinterpret_cast<void**>(&selected));
        std::string answer;
        const uint32_t count = layer.IsValid() ? layer->GetChildCount() : 0;
        for (uint32_t i = 0; i < count; ++i) {
            KDKPtr<KOMObject> child;
            if (!layer->GetChild(i, &child)) continue;
            KOSRECT r{};
            child->GetBoundingRect(&r);
            answer += " " + std::to_string(static_cast<int>((r.left + r.right) / 2)) + "," +
                      std::to_string(static_cast<int>((r.top + r.bottom) / 2)) + "," + (child->IsVisible() ? "1" : "0");
        }
        std::cout << "objects " << count << " " << (selected.IsValid() ? selected->GetChildCount() : 0) << answer
                  << std::endl;
        return true;
    }
    if (line == "undo") {
        if (document.IsValid()) document->Undo();
        std::cout << "ok" << std::endl;
        return true;
    }
    if (line == "canundo") {
        std::cout << "canundo " << (document.IsValid() && document->CanUndo() ? 1 : 0) << std::endl;
        return true;
    }
    if (line == "origin") {
        const KOSPOINT p = KDKWindowSystem->ClientToScreen(viewWindow, 0, 0);
        std::cout << "origin " << static_cast<int>(p.x) << " " << static_cast<int>(p.y) << std::endl;
        return true;
    }
    if (line == "focus") {
        KDKPtr<KWSWindow> front;
        const bool mine = KDKWindowSystem->GetForegroundWindow(&front) && front.IsValid() && front->GetID() == host->GetID();
        std::cout << "focus " << (mine ? 1 : 0) << std::endl;
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string title = Option(argc, argv, "--title", "viewhost");
    const float width = std::stof(Option(argc, argv, "--width", "640"));
    const float height = std::stof(Option(argc, argv, "--height", "560"));
    const float left = std::stof(Option(argc, argv, "--x", "0"));
    if (!kpl::SelectDisplayBackend(kpl::DisplayBackend::X11)) {
        std::cout << "no-display" << std::endl;
        return 2;
    }
    const std::string rendezvous = "kavra-viewhost-" + std::to_string(getpid());
    EnvGuard name("KAVRA_BUS_RENDEZVOUS", rendezvous);
    EnvGuard port("KAVRA_BUS_PORT", std::to_string(51003 + (getpid() % 1000) * 10));
    auto install = std::make_unique<TemporaryInstall>("viewhost", Option(argc, argv, "--install", "."));
    for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so", "assetmodel.so",
                               "packstore.so", "lessonbuilder.so", "canvasedit.so"})
        std::filesystem::copy_file(Option(argc, argv, "--install", ".") + "/system/" + module,
                                   install->Install() + "/system/" + module);
    void* library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 3;
    auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
    KOSCore* core = create != nullptr ? create(KOS_CORE_SYSTEM_PROCESS) : nullptr;
    const GUID wanted[] = {IID_KOMObjectFactory, IID_KOMObjectViewFactory, IID_KOMEditorTools};
    if (core == nullptr || !core->Start(KOS_START_SERVICES, HostApplicationCallback, nullptr, wanted, 3)) return 4;
    KOSRoot* root = core->GetRoot();
    if (!KDKConnectCore(root, nullptr) || !KDKConnectWindowSystem()) return 5;

    int status = 0;
    {
        KDKPtr<KOMObjectViewFactory> views = RootService<KOMObjectViewFactory>(root, IID_KOMObjectViewFactory);
        KDKPtr<KOMEditorTools> tools = RootService<KOMEditorTools>(root, IID_KOMEditorTools);
        const std::u16string title16(title.begin(), title.end());
        KDKPtr<KWSWindow> host;
        KDKPtr<KOMDocumentManager> manager;
        KDKPtr<KOMView> view;
        KDKPtr<KWSWindow> viewWindow;
        if (!views.IsValid() || !tools.IsValid() ||
            !KDKWindowFactory->CreateWindow(title16.c_str(), left, 0, width, height, KWS_STYLE_VISIBLE, 0, nullptr, &host) ||
            !views->CreateDocumentManager(title16.c_str(), host.Get(), 0x1 | 0x2 | 0x4 | 0x8, &manager) ||
            !views->CreateSinglePageView(manager.Get(), nullptr, 0xE, 0xFFF6F8FC, 0xFFA7BAE4, 0xFFA7BAE4, 0xFF000000,
                                         0x00000000, 0xFFFFFFFF, 0xFF00FF00, 16.0f, 0x280000FF, 0xFF0000FF,
                                         0x285C5C5C, 0xFF5C5C5C, &view) ||
            !view->GetWindow(&viewWindow)) {
            std::cout << "failed" << std::endl;
            status = 6;
        } else {
            manager->SetActiveView(view.Get());
            float cw = 0, ch = 0;
            host->GetClientSize(&cw, &ch);
            viewWindow->SetBounds(0, 0, cw, ch);
            viewWindow->SetVisible(true);
            ServeWindowThread(500);
            std::cout << "ready" << std::endl;
            std::string line;
            bool running = true;
            while (running) {
                pollfd input{0, POLLIN, 0};
                if (poll(&input, 1, 0) > 0) {
                    if (!std::getline(std::cin, line)) break;
                    if (line == "quit") {
                        running = false;
                    } else if (line == "textframe") {
                        KDKPtr<KWSWindow> frame;
                        std::string answer = "frame none";
                        if (viewWindow->GetElement(u"WINDOW_TEXT_OBJECT_EDITOR", true, &frame) && frame.IsValid() &&
                            frame->IsVisible()) {
                            const KOSPOINT p = KDKWindowSystem->ClientToScreen(frame.Get(), 0, 0);
                            answer = "frame " + std::to_string(static_cast<int>(p.x)) + " " +
                                     std::to_string(static_cast<int>(p.y));
                        }
                        std::cout << answer << std::endl;
                    } else if (AnswerDropCommand(line, root, manager.Get(), view.Get(), host.Get(), viewWindow.Get())) {
                    } else if (line == "strokes") {
                        std::cout << Strokes(manager.Get()) << std::endl;
                    } else if (line.rfind("tool ", 0) == 0) {
                        tools->SetCurrentTool(ToolNamed(line.substr(5)));
                        ServeWindowThread(50);
                        std::cout << "ok" << std::endl;
                    }
                }
                ServeWindowThread(5);
            }
        }
        // The manager holds its views: take this one out of it before letting it go.
        if (manager.IsValid() && view.IsValid()) manager->RemoveView(view.Get());
        view.Release();
        viewWindow.Release();
        ServeWindowThread(100);
        manager.Release();
        if (host.IsValid()) host->Close();
        ServeWindowThread(200);
        host.Release();
    }
    KDKDisconnectWindowSystem();
    KDKDisconnectCore();
    root->Release();
    core->Stop();
    core->Release();
    dlclose(library);
    install.reset();
    kpl::UnlinkNamedObject(kpl::NamedKind::Mutex, rendezvous);
    kpl::UnlinkNamedObject(kpl::NamedKind::Section, rendezvous);
    return status;
}
