#include "KIRHandwriting.h"

#include <cairo.h>
#include <dlfcn.h>
#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <algorithm>
#include <cmath>

namespace kir {

namespace {

constexpr double kLineHeight = 48;
constexpr double kPen = 3;
constexpr double kMargin = 16;
constexpr double kMaxWidth = 8000;

#define KIR_TEXT2(x) #x
#define KIR_TEXT(x) KIR_TEXT2(x)

// Tesseract's C interface, every function the reader calls.
#define KIR_TESSERACT_FUNCTIONS(X)                                                                       \
    X(TessBaseAPICreate)                                                                                 \
    X(TessBaseAPIDelete)                                                                                 \
    X(TessBaseAPIInit2)                                                                                  \
    X(TessBaseAPISetPageSegMode)                                                                         \
    X(TessBaseAPISetVariable)                                                                            \
    X(TessBaseAPISetImage)                                                                               \
    X(TessBaseAPIGetUTF8Text)                                                                            \
    X(TessDeleteText)                                                                                    \
    X(TessBaseAPIClear)                                                                                  \
    X(TessBaseAPIEnd)

// Tesseract and what it brings (Leptonica, image codecs, archives, OpenMP: some fifty libraries)
// are loaded when the first text is to be read, not with the engine, which the recognition
// module binds as a program starts. Null entries when the library is missing or is another
// major version than the one the engine was built against.
struct Tesseract {
#define KIR_TESSERACT_MEMBER(name) decltype(&::name) name = nullptr;
    KIR_TESSERACT_FUNCTIONS(KIR_TESSERACT_MEMBER)
#undef KIR_TESSERACT_MEMBER
    // OpenMP's omp_set_dynamic, from Tesseract's own dependencies; may be missing.
    void (*setDynamic)(int) = nullptr;
    bool loaded = false;
};

Tesseract LoadTesseract()
{
    Tesseract t;
    void* library = dlopen("libtesseract.so." KIR_TEXT(TESSERACT_MAJOR_VERSION), RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return t;
    bool complete = true;
#define KIR_TESSERACT_RESOLVE(name)                                                                      \
    t.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                 \
    complete = complete && t.name != nullptr;
    KIR_TESSERACT_FUNCTIONS(KIR_TESSERACT_RESOLVE)
#undef KIR_TESSERACT_RESOLVE
    // Looked up through the library's handle: a library loaded locally keeps its dependencies
    // out of the process's global scope.
    t.setDynamic = reinterpret_cast<void (*)(int)>(dlsym(library, "omp_set_dynamic"));
    // All or nothing; the library stays loaded either way.
    if (!complete) return Tesseract{};
    t.loaded = true;
    return t;
}

const Tesseract& TesseractLibrary()
{
    static const Tesseract library = LoadTesseract();
    return library;
}

// Tesseract's OpenMP loops ask for several threads each; on a busy machine their waiting threads
// spin against the work (a word took seconds instead of milliseconds). With dynamic adjustment
// the runtime gives only the threads the machine has free. The setting belongs to the calling
// thread, so it is made before every call into Tesseract.
void LimitThreadsToFreeCores()
{
    if (TesseractLibrary().setDynamic != nullptr) TesseractLibrary().setDynamic(1);
}

} // namespace

GreyPicture DrawStrokes(const std::vector<Stroke>& strokes)
{
    GreyPicture picture;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool any = false;
    for (const Stroke& stroke : strokes)
        for (const Point& p : stroke) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return picture;
            if (!any) x1 = x2 = p.x, y1 = y2 = p.y;
            x1 = std::min<double>(x1, p.x), y1 = std::min<double>(y1, p.y);
            x2 = std::max<double>(x2, p.x), y2 = std::max<double>(y2, p.y);
            any = true;
        }
    // A dot or nothing: no writing to read.
    if (!any || (x2 - x1 < 1 && y2 - y1 < 1)) return picture;
    const double w = x2 - x1, h = std::max(y2 - y1, 1.0);
    double scale = kLineHeight / h;
    if (w * scale > kMaxWidth) scale = kMaxWidth / w;
    const int width = static_cast<int>(std::ceil(w * scale + 2 * kMargin));
    const int height = static_cast<int>(std::ceil(h * scale + 2 * kMargin));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return picture;
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_line_width(cr, kPen);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (const Stroke& stroke : strokes) {
        if (stroke.empty()) continue;
        for (const Point& p : stroke) cairo_line_to(cr, (p.x - x1) * scale + kMargin, (p.y - y1) * scale + kMargin);
        if (stroke.size() == 1) cairo_rel_line_to(cr, 0, 0);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    picture.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(255 - data[y * stride + x]);
    cairo_surface_destroy(surface);
    return picture;
}

TextReader::TextReader() = default;

TextReader::~TextReader() { Release(); }

void TextReader::Release()
{
    if (m_api == nullptr) return;
    const Tesseract& t = TesseractLibrary();
    t.TessBaseAPIEnd(m_api);
    t.TessBaseAPIDelete(m_api);
    m_api = nullptr;
}

bool TextReader::Setup(const std::string& language)
{
    if (m_api != nullptr && m_language == language) return true;
    Release();
    m_language.clear();
    // Only names of trained data, never a path.
    if (language.empty() || language.size() > 32 ||
        !std::all_of(language.begin(), language.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
        return false;
    const Tesseract& t = TesseractLibrary();
    if (!t.loaded) return false;
    LimitThreadsToFreeCores();
    tesseract::TessBaseAPI* api = t.TessBaseAPICreate();
    if (api == nullptr) return false;
    if (t.TessBaseAPIInit2(api, nullptr, language.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        t.TessBaseAPIDelete(api);
        return false;
    }
    t.TessBaseAPISetPageSegMode(api, tesseract::PSM_SINGLE_LINE);
    t.TessBaseAPISetVariable(api, "user_defined_dpi", "300");
    m_api = api;
    m_language = language;
    return true;
}

std::string TextReader::Read(const std::vector<Stroke>& strokes)
{
    if (m_api == nullptr) return {};
    const GreyPicture picture = DrawStrokes(strokes);
    if (picture.pixels.empty()) return {};
    const Tesseract& t = TesseractLibrary();
    LimitThreadsToFreeCores();
    t.TessBaseAPISetImage(m_api, picture.pixels.data(), static_cast<int>(picture.width),
                          static_cast<int>(picture.height), 1, static_cast<int>(picture.width));
    char* text = t.TessBaseAPIGetUTF8Text(m_api);
    std::string out = text != nullptr ? text : "";
    if (text != nullptr) t.TessDeleteText(text);
    t.TessBaseAPIClear(m_api);
    const auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!out.empty() && space(static_cast<unsigned char>(out.back()))) out.pop_back();
    size_t start = 0;
    while (start < out.size() && space(static_cast<unsigned char>(out[start]))) ++start;
    return out.substr(start);
}

} // namespace kir
