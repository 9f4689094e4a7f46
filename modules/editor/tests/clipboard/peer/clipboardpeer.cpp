// clipboardpeer: a program of the desktop for the X11 clipboard tests. It loads the staged modules
// in a core of its own, makes a document manager for a hidden host window (which answers the X
// server's render requests through the clipboard manager) and answers one command per line on its
// standard input, serving its window thread in between:
//   copy    puts three rectangles on the desktop's clipboard as the page view copies, answers
//           "copied" and their description
//   copy-attachment PATH
//           puts a rectangle carrying an attachment of the file PATH on the clipboard, with the
//           file offered as a file beside the records as the page view does, answers "copied"
//   read    reads the clipboard's objects through the clipboard manager, answers "read" and their
//           description (or "read -")
//   quit    ends (so does stop)
// A description lists each object as "type x1 y1 x2 y2 fill;", an object carrying an attachment
// as "type x1 y1 x2 y2 fill attachment CONTENT;" with the content of the attachment's file.
// Usage: clipboardpeer --install STAGE_DIR --title TITLE
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "CoreTestHelpers.h"
#include "PumpMessages.h"
#include "TemporaryInstall.h"
#include "TestEnvironment.h"
#include "kdk/KDKCore.h"
#include "kdk/KDKModule.h"
#include "kom/KOMAttachmentObject.h"
#include "kom/KOMContainers.h"
#include "kom/KOMDocumentManager.h"
#include "kom/KOMEditorServices.h"
#include "kom/KOMEditorTypes.h"
#include "kom/KOMObjectFactory.h"
#include "kos/KOSApplication.h"
#include "kos/KOSCore.h"
#include "kpl/display.h"
#include "kpl/named.h"
#include "kpl/text.h"
#include "kpl/time.h"
#include "kpl/window.h"
#include "kws/KWSClipboard.h"
#include "kws/KWSWindow.h"
#include "kws/KWSWindowFactory.h"
#include "kws/KWSWindowSystem.h"

namespace {

bool PeerApplicationCallback(void*, uint32_t kind, KOS_APPLICATION_MESSAGE* message)
{
    if (kind != KOS_APP_KIND_APPLICATION_MESSAGE) return true;
    auto function = reinterpret_cast<bool (*)(void*)>(message->code);
    return function(reinterpret_cast<void*>(message->word1));
}


std::string Option(int argc, char** argv, const char* name, const char* fallback)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return fallback;
}

std::string Describe(KOSList* objects)
{
    std::string text;
    KDKPtr<KOSEnumeration> items;
    if (objects == nullptr || !objects->GetEnumeration(&items)) return "-";
    while (items->HasMoreElements()) {
        KOSInterface* item = nullptr; // borrowed
        KDKPtr<KOMObject> object;
        if (!items->GetNextElement(&item) || item == nullptr ||
            !item->QueryInterface(&IID_KOMObject, reinterpret_cast<void**>(&object)))
            continue;
        KOS_POINTF a{}, b{};
        float angle = 0;
        object->GetRect(&a, &b, &angle);
        char line[128];
        std::snprintf(line, sizeof line, "%u %g %g %g %g %08x", object->GetType(), a.x, a.y, b.x, b.y,
                      object->GetFillColor());
        text += line;
        KDKPtr<KOSObject> value;
        KDKPtr<KOMAttachmentObject> attachment;
        KDKPtr<KOSString> path;
        if (object->GetMetaData(u"VALUE", &value) && value.IsValid() &&
            value->QueryInterface(&IID_KOMAttachmentObject, reinterpret_cast<void**>(&attachment)) &&
            attachment->GetFilePath(&path) && path.IsValid()) {
            std::ifstream in(kpl::ToUtf8(path->GetBuffer()), std::ios::binary);
            text += " attachment " + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        text += ";";
    }
    return text.empty() ? "-" : text;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string title = Option(argc, argv, "--title", "clipboardpeer");
    const std::string stage = Option(argc, argv, "--install", ".");
    if (!kpl::SelectDisplayBackend(kpl::DisplayBackend::X11)) {
        std::cout << "no-display" << std::endl;
        return 2;
    }
    const std::string rendezvous = "kavra-clipboardpeer-" + std::to_string(getpid());
    EnvGuard name("KAVRA_BUS_RENDEZVOUS", rendezvous);
    EnvGuard port("KAVRA_BUS_PORT", std::to_string(52007 + (getpid() % 1000) * 10));
    auto install = std::make_unique<TemporaryInstall>("clipboardpeer", stage);
    for (const char* module : {"framekit.so", "paintkit.so", "docmodel.so", "mediakit.so", "helpview.so", "assetmodel.so",
                               "packstore.so", "lessonbuilder.so", "canvasedit.so"})
        std::filesystem::copy_file(stage + "/system/" + module, install->Install() + "/system/" + module);
    void* library = dlopen((install->Install() + "/libkavracore.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 3;
    auto create = reinterpret_cast<KOSCreateCoreProc>(dlsym(library, "CreateCore"));
    KOSCore* core = create != nullptr ? create(KOS_CORE_SYSTEM_PROCESS) : nullptr;
    const GUID wanted[] = {IID_KOMObjectFactory, IID_KOMObjectViewFactory, IID_KOMClipboardManager};
    if (core == nullptr || !core->Start(KOS_START_SERVICES, PeerApplicationCallback, nullptr, wanted, 3)) return 4;
    KOSRoot* root = core->GetRoot();
    if (!KDKConnectCore(root, nullptr) || !KDKConnectWindowSystem()) return 5;

    int status = 0;
    {
        KDKPtr<KOMObjectViewFactory> views = RootService<KOMObjectViewFactory>(root, IID_KOMObjectViewFactory);
        KDKPtr<KOMClipboardManager> clipboards = RootService<KOMClipboardManager>(root, IID_KOMClipboardManager);
        KDKPtr<KOMObjectFactory> objects = RootService<KOMObjectFactory>(root, IID_KOMObjectFactory);
        const std::u16string title16(title.begin(), title.end());
        const GUID format = KOM_EDITOR_CLIPBOARD_FORMAT_ID;
        const uint32_t editorFormat = KDKWindowFactory->RegisterClipboardFormat(&format);
        KDKPtr<KWSWindow> host;
        KDKPtr<KOMDocumentManager> manager;
        KDKPtr<KWSClipboard> clipboard;
        if (!views.IsValid() || !clipboards.IsValid() || !objects.IsValid() ||
            !KDKWindowFactory->CreateWindow(title16.c_str(), 0, 0, 200, 100, 0, 0, nullptr, &host) ||
            !views->CreateDocumentManager(title16.c_str(), host.Get(), 0x1 | 0x2 | 0x4 | 0x8, &manager) ||
            !KDKWindowSystem->GetClipboard(&clipboard)) {
            std::cout << "failed" << std::endl;
            status = 6;
        } else {
            PumpWindowMessages(100);
            std::cout << "ready" << std::endl;
            std::string line;
            for (bool running = true; running;) {
                pollfd input{0, POLLIN, 0};
                if (poll(&input, 1, 0) > 0) {
                    if (!std::getline(std::cin, line) || line == "quit" || line == "stop") {
                        running = false;
                    } else if (line == "copy") {
                        KDKPtr<KOSList> list;
                        KDKObjectFactory->CreateList(&list);
                        const float boxes[3][5] = {{10, 10, 60, 40, 0}, {20, 50, 90, 80, 0}, {500, 20, 540, 60, 0}};
                        const uint32_t fills[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
                        for (int i = 0; i < 3; ++i) {
                            KDKPtr<KOMObject> box;
                            objects->CreateRectangle(boxes[i][0], boxes[i][1], boxes[i][2], boxes[i][3], 1,
                                                     0xFF000000, 0, fills[i], 0xFF, &box);
                            list->AddTail(box.Get());
                        }
                        // As the page view copies: the host window owns the clipboard and renders
                        // the three formats when asked.
                        clipboard->ClearForWindow(host.Get());
                        for (uint32_t f : {uint32_t{KWS_CLIPBOARD_BITMAP}, uint32_t{KWS_CLIPBOARD_METAFILE}, editorFormat})
                            clipboard->SetDataForWindow(f, nullptr, host.Get());
                        clipboards->StoreObjects(clipboard->IsDragClipboard(), 1, 0, list.Get());
                        std::cout << "copied " << Describe(list.Get()) << std::endl;
                    } else if (line.rfind("copy-attachment ", 0) == 0) {
                        const std::u16string file = kpl::FromUtf8(line.substr(16));
                        KDKPtr<KOMAttachmentObject> attachment;
                        KDKPtr<KOMObject> box;
                        KDKPtr<KOSList> list;
                        KDKObjectFactory->CreateList(&list);
                        if (objects->CreateAttachment(file.c_str(), false, 0, &attachment) &&
                            objects->CreateRectangle(5, 5, 25, 25, 1, 0xFF000000, 0, 0xFFFFFF00, 0xFF, &box)) {
                            KDKPtr<KOSObject> value;
                            attachment->QueryInterface(&IID_KOSObject, reinterpret_cast<void**>(&value));
                            box->SetMetaData(u"VALUE", value.Get(), 0);
                            list->AddTail(box.Get());
                        }
                        clipboard->ClearForWindow(host.Get());
                        for (uint32_t f : {uint32_t{KWS_CLIPBOARD_BITMAP}, editorFormat, uint32_t{KWS_CLIPBOARD_FILE_LIST}})
                            clipboard->SetDataForWindow(f, nullptr, host.Get());
                        clipboards->StoreObjects(clipboard->IsDragClipboard(), 1, 0, list.Get());
                        std::cout << "copied " << Describe(list.Get()) << std::endl;
                    } else if (line == "read") {
                        KDKPtr<KOSList> read;
                        bool fromFiles = false;
                        clipboards->ReadObjects(clipboard.Get(), nullptr, 1, 0x101, &read, &fromFiles, nullptr);
                        std::cout << "read " << Describe(read.Get()) << std::endl;
                    }
                }
                PumpWindowMessages(5);
            }
        }
        clipboard.Release();
        manager.Release();
        if (host.IsValid()) host->Close();
        PumpWindowMessages(200);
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
