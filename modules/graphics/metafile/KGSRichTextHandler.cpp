#include "KGSRichTextHandler.h"

#include <cmath>
#include <future>
#include <map>
#include <memory>
#include <tuple>

#include "KGSEmfWriter.h"
#include "krtf/RtfLayout.h"
#include "krtf/RtfReader.h"
#include "kpl/gdiplus.h"
#include "kpl/text.h"
#include "kpl/thread.h"

namespace {

std::mutex g_instanceLock;
std::shared_ptr<KGSRichTextHandler> g_instance;

krtf::RtfDocument Read(const char16_t* rtf)
{
    krtf::RtfDocument doc;
    // Text that is not RTF lays out as nothing.
    if (rtf != nullptr) krtf::ReadRtf(std::u16string_view(rtf, kpl::StrLen16(rtf)), doc);
    return doc;
}

uint32_t ToColorref(uint32_t argb) { return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16); }

kpl::HENHMETAFILE Render(const krtf::RtfDocument& doc, int32_t width, int32_t height)
{
    KGSEmfWriter emf(width, height);
    const krtf::RtfLayout layout(doc, width);
    using FontKey = std::tuple<std::u16string, int32_t, int>;
    std::map<FontKey, uint32_t> fonts;
    uint32_t selectedFont = 0, textColour = 0xFFFFFFFF;
    emf.Record(17, {8}); // MM_ANISOTROPIC with extents 1 x 1: logical units are pixels
    emf.Record(11, {1, 1});
    emf.Record(9, {1, 1});
    for (const krtf::RtfLine& line : layout.Lines()) {
        if (line.top >= height) break;
        for (const krtf::RtfGlyphRun& run : line.runs) {
            const int32_t pixels = static_cast<int32_t>(std::lround(run.fontSize));
            // The point size the font record stands for at 96 DPI, as a reader of it rounds.
            const float points = std::round(static_cast<float>(pixels) * 72.0f / 96.0f);
            const int style = (run.bold ? 1 : 0) | (run.italic ? 2 : 0) |
                              (run.underline != krtf::RtfUnderline::None ? 4 : 0) | (run.strike ? 8 : 0);
            if ((run.background >> 24) != 0) {
                const uint32_t brush = emf.CreateBrush(ToColorref(run.background));
                emf.SelectObject(brush);
                emf.SelectObject(0x80000008); // NULL_PEN
                const int32_t l = static_cast<int32_t>(std::lround(run.x)), t = static_cast<int32_t>(std::lround(line.top));
                emf.Record(43, {static_cast<uint32_t>(l), static_cast<uint32_t>(t),
                                static_cast<uint32_t>(std::lround(run.x + run.width)),
                                static_cast<uint32_t>(std::lround(line.top + line.height))});
                emf.SelectObject(0x80000005); // NULL_BRUSH
                emf.DeleteObject(brush);
            }
            if (run.text.empty()) continue;
            const FontKey key{run.fontFamily, pixels, style};
            auto found = fonts.find(key);
            if (found == fonts.end())
                found = fonts.emplace(key, emf.CreateFont(run.fontFamily, -pixels, run.bold, run.italic,
                                                          (style & 4) != 0, run.strike))
                            .first;
            if (found->second != selectedFont) emf.SelectObject(selectedFont = found->second);
            if (run.color != textColour) emf.Record(24, {ToColorref(textColour = run.color)});
            const float ascent = kpl::gdiplus::GetFontAscent({run.fontFamily, points, style & 3});
            std::vector<int32_t> advances;
            double at = run.x;
            for (double advance : run.advances) {
                advances.push_back(static_cast<int32_t>(std::lround(at + advance) - std::lround(at)));
                at += advance;
            }
            emf.TextOut(static_cast<int32_t>(std::lround(run.x)), static_cast<int32_t>(std::lround(run.baseline - ascent)),
                        run.text, advances);
        }
    }
    return emf.Finish();
}

} // namespace

std::shared_ptr<KGSRichTextHandler> KGSRichTextHandler::GetInstance()
{
    std::lock_guard<std::mutex> hold(g_instanceLock);
    if (!g_instance) g_instance.reset(new KGSRichTextHandler);
    return g_instance;
}

void KGSRichTextHandler::ReleaseInstance()
{
    std::shared_ptr<KGSRichTextHandler> ending;
    {
        std::lock_guard<std::mutex> hold(g_instanceLock);
        ending = std::move(g_instance);
    }
}

KGSRichTextHandler::KGSRichTextHandler() : m_thread([this] { Run(); }) {}

KGSRichTextHandler::~KGSRichTextHandler()
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quit = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void KGSRichTextHandler::Run()
{
    kpl::SetThreadDescription(kpl::GetCurrentThread(), "KGSRichTextThread");
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_wake.wait(hold, [this] { return m_quit || !m_queue.empty(); });
        if (m_queue.empty()) return; // quitting with nothing pending
        std::function<void()>* work = m_queue.front();
        m_queue.pop_front();
        hold.unlock();
        (*work)();
        hold.lock();
    }
}

void KGSRichTextHandler::Send(const std::function<void()>& work)
{
    std::promise<void> done;
    std::function<void()> task = [&] {
        work();
        done.set_value();
    };
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_queue.push_back(&task);
    }
    m_wake.notify_one();
    done.get_future().wait();
}

kpl::HENHMETAFILE KGSRichTextHandler::RenderToMetafile(const char16_t* rtf, int32_t width, int32_t height)
{
    if (width < 1 || height < 1) return nullptr;
    kpl::HENHMETAFILE result = nullptr;
    GetInstance()->Send([&] { result = Render(Read(rtf), width, height); });
    return result;
}

int32_t KGSRichTextHandler::GetHeight(const char16_t* rtf, int32_t width)
{
    int32_t result = 0;
    GetInstance()->Send([&] {
        const krtf::RtfLayout layout(Read(rtf), std::max(width, 1));
        result = static_cast<int32_t>(std::ceil(layout.Height()));
    });
    return result;
}

void KGSRichTextHandler::GetNaturalSize(const char16_t* rtf, int32_t* width, int32_t* height)
{
    GetInstance()->Send([&] {
        const krtf::RtfLayout layout(Read(rtf), krtf::kRtfNoWrap);
        if (width != nullptr) *width = static_cast<int32_t>(std::ceil(layout.Width()));
        if (height != nullptr) *height = static_cast<int32_t>(std::ceil(layout.Height()));
    });
}
