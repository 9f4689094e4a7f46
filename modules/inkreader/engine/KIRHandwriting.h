// The engine's handwriting reader: the strokes are drawn into an 8-bit grey picture (a line about
// 48 pixels high, a 3-pixel pen, a 16-pixel margin, dark ink on white) and read by Tesseract as
// one line of text. Only print-like writing reads well. Tesseract is loaded by the first Setup;
// without it (not installed, another major version) Setup fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KIRShapeFitter.h"

namespace tesseract {
class TessBaseAPI;
}

namespace kir {

struct GreyPicture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels; // rows of `width` bytes, top row first; 0 black, 255 white
};

// Empty when there is nothing to read: no point, ink within one unit each way, or a point that
// is not finite.
GreyPicture DrawStrokes(const std::vector<Stroke>& strokes);

class TextReader {
public:
    TextReader();
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Sets Tesseract up once for `language` (the name of its trained data, e.g. "eng"); true
    // when it is ready. A second call with another language sets it up again. False without
    // Tesseract.
    bool Setup(const std::string& language);
    // The text of the strokes, without surrounding white space; empty when nothing was read.
    std::string Read(const std::vector<Stroke>& strokes);

private:
    void Release();

    tesseract::TessBaseAPI* m_api = nullptr;
    std::string m_language;
};

} // namespace kir
