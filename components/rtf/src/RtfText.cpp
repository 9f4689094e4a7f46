#include "RtfText.h"

#include <cerrno>
#include <cstdio>

namespace krtf::detail {

namespace {

// Windows-1252 bytes 0x80-0x9F; the five unassigned bytes keep their value, as Windows does.
constexpr char16_t kCp1252High[32] = {
  0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

} // namespace

std::string ToUtf8Lenient(std::u16string_view text, std::basic_string<uint32_t>* utf16Index) {
  std::string out;
  out.reserve(text.size());
  if (utf16Index) {
    utf16Index->clear();
    utf16Index->reserve(text.size() + 1);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t start = i;
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    const size_t before = out.size();
    AppendUtf8(out, cp);
    if (utf16Index)
      utf16Index->append(out.size() - before, static_cast<uint32_t>(start));
  }
  if (utf16Index)
    utf16Index->push_back(static_cast<uint32_t>(text.size()));
  return out;
}

void AppendCodePoint(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

size_t DecodeUtf8(std::string_view bytes, char32_t& cp) {
  if (bytes.empty())
    return 0;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, min = 0x80, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, min = 0x800, cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, min = 0x10000, cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (bytes.size() < len)
    return 0;
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

int CodePageOfCharset(int charset, int ansiCodePage) {
  switch (charset) {
  case 0: return 1252;
  case 1: return ansiCodePage;
  case 2: return kSymbolCodePage;
  case 77: return 10000;
  case 128: return 932;
  case 129: return 949;
  case 130: return 1361;
  case 134: return 936;
  case 136: return 950;
  case 161: return 1253;
  case 162: return 1254;
  case 163: return 1258;
  case 177: return 1255;
  case 178: return 1256;
  case 186: return 1257;
  case 204: return 1251;
  case 222: return 874;
  case 238: return 1250;
  case 255: return 437;
  default: return ansiCodePage;
  }
}

CodePageDecoder::~CodePageDecoder() {
  for (auto& [page, cd] : converters_) {
    if (cd != kNoConverter)
      iconv_close(cd);
  }
}

iconv_t CodePageDecoder::Converter(int codePage) {
  auto it = converters_.find(codePage);
  if (it != converters_.end())
    return it->second;
  char name[32];
  if (codePage == 10000)
    std::snprintf(name, sizeof name, "MACINTOSH");
  else
    std::snprintf(name, sizeof name, "CP%d", codePage);
  iconv_t cd = iconv_open("UTF-16LE", name);
  converters_.emplace(codePage, cd);
  return cd;
}

void CodePageDecoder::Decode(int codePage, std::string_view bytes, std::u16string& out) {
  if (codePage == 1252 || codePage == 28591) {
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      out += (b >= 0x80 && b < 0xA0) ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    return;
  }
  if (codePage == kSymbolCodePage) {
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b < 0x80)
        out += static_cast<char16_t>(b);
      else
        out += b == 0xB7 ? u'\u2022' : static_cast<char16_t>(0xF000 + b);
    }
    return;
  }
  iconv_t cd = Converter(codePage);
  if (cd == kNoConverter) {
    for (char c : bytes)
      out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[512];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int error = rc == static_cast<size_t>(-1) ? errno : 0;
    for (char* p = buffer; p + 1 < outPtr; p += 2)
      out += static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                   (static_cast<unsigned char>(p[1]) << 8));
    if (error == EILSEQ || error == EINVAL) {
      // Undecodable or cut-off sequence: one replacement per byte, then go on.
      out += u'\uFFFD';
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else if (error != 0 && error != E2BIG) {
      break;
    }
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  for (char* p = buffer; p + 1 < outPtr; p += 2)
    out += static_cast<char16_t>(static_cast<unsigned char>(p[0]) |
                                 (static_cast<unsigned char>(p[1]) << 8));
}

} // namespace krtf::detail
