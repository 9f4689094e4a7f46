// A small program on the window module: one generic window that paints shapes through the
// drawing context of its paint events.
//
//   framekit_demo [--title TEXT] [--seconds N] [--install DIR]
//
// Without --seconds it runs until the window is closed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FramekitHost.h"
#include "kgs/KGSGraphics.h"
#include "kws/KWSWindowEvents.h"

namespace {

// Paints the picture and notices the window's destruction.
class DemoListener final : public KOSEventListenerCallback {
public:
    void OnEvent(KOSEvent* event) override
    {
        const KOS_EVENT_DATA* data = event->GetData();
        const uint32_t family = KOSEventGroupOf(data->code), code = KOSEventCodeOf(data->code);
        if (family == KWS_FAMILY_STATE && code == KWS_STATE_DESTROYED) closed = true;
        if (family != KWS_FAMILY_COMMAND || code != KWS_COMMAND_PAINT) return;
        KGSGraphics* g = static_cast<const KWS_PAINT_EVENT_DATA*>(data)->graphics;
        g->FillRectangle(0, 0, 400, 300, 0xFFFFFFFF);
        g->FillRectangle(20, 20, 120, 100, 0xFFFF0000);
        g->FillEllipse(160, 30, 300, 130, 0xFF0000FF);
        const KOS_POINTF triangle[] = {{60, 260}, {140, 140}, {220, 260}};
        g->FillPolygon(triangle, 3, 0xFF00A000);
        g->DrawRectangle(250, 160, 370, 270, 0xFF000000, 4, 0, 0, false);
    }
    bool closed = false;
};

} // namespace

int main(int argc, char** argv)
{
    std::string title = "framekit demo";
    std::string install = KAVRA_STAGE_DIR;
    int seconds = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--title") == 0) title = argv[i + 1];
        else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--install") == 0) install = argv[i + 1];
    }

    FramekitHost host;
    if (!host.Start(install)) {
        std::fprintf(stderr, "framekit_demo: cannot start the window system from %s\n", install.c_str());
        return 1;
    }
    DemoListener paint;
    KDKPtr<KOSEventListener> listener;
    KDKEventFactory->CreateEventListener(&paint, false, &listener);
    const std::u16string title16(title.begin(), title.end());
    KWSWindow* window = nullptr;
    const uint32_t style = KWS_STYLE_CAPTION | KWS_STYLE_SYSTEM_MENU | KWS_STYLE_DOUBLE_BUFFER;
    if (!host.Factory()->CreateWindow(title16.c_str(), 40, 40, 400, 300, style, 0, nullptr, &window)) {
        std::fprintf(stderr, "framekit_demo: no window\n");
        return 1;
    }
    window->AddListener(listener.Get());
    window->SetVisible(true);
    if (seconds >= 0) {
        FramekitHost::Pump(static_cast<uint32_t>(seconds) * 1000);
    } else {
        while (!paint.closed) FramekitHost::Pump(50);
    }
    window->RemoveListener(listener.Get());
    window->Release();
    FramekitHost::Pump(100);
    listener.Release();
    host.Stop();
    return 0;
}
