// KGSRichTextHandler: the process's one rich-text worker. RTF is read and laid out by the RTF
// component on the worker thread "KGSRichTextThread"; callers on any thread hand it a request
// and wait until it has answered. Widths and heights are pixels of the 96-DPI screen.
//
// A laid-out text becomes an enhanced metafile (KGSEmfWriter) with one font record per font,
// a text colour per run and one EMR_EXTTEXTOUTW per run of a line: its reference point is the
// top of the run's text cell (the baseline less the font's ascent) and its advances are the
// layout's, rounded so that their sums stay on the layout's positions. A run's background is an
// EMR_RECTANGLE with a solid brush and the null pen.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kpl/metafile.h"

class KGSRichTextHandler {
public:
    // The handler, made with its worker on first use (exactly once however many threads meet).
    // Shared: a request in progress keeps its handler alive.
    static std::shared_ptr<KGSRichTextHandler> GetInstance();
    // Forgets the handler (the module's Uninitialize); its worker ends once no request holds it.
    // A later request makes a new one.
    static void ReleaseInstance();

    // A metafile of the text laid out `width` wide and cut at `height`; the caller deletes it.
    // Null for a size below one pixel.
    static kpl::HENHMETAFILE RenderToMetafile(const char16_t* rtf, int32_t width, int32_t height);
    // The height of the text laid out `width` wide; 0 when there is no text.
    static int32_t GetHeight(const char16_t* rtf, int32_t width);
    // The size of the text laid out without wrapping.
    static void GetNaturalSize(const char16_t* rtf, int32_t* width, int32_t* height);

    ~KGSRichTextHandler();

private:
    KGSRichTextHandler();
    // Runs `work` on the worker and waits for it.
    void Send(const std::function<void()>& work);
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>*> m_queue;
    bool m_quit = false;
    std::thread m_thread;
};
