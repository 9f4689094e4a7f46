// Tesseract is loaded by the engine's first reading of text, not with the engine (which the
// recognition module binds as every program starts), and an engine without it fails the reading
// instead of crashing. Each case runs in a fresh process of its own (a death test in the
// "threadsafe" style runs the test program again), as a library once loaded stays.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <tesseract/version.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "EngineCalls.h"
#include "InkDrawing.h"

namespace {

using inktest::Call;

bool Mapped(const char* library)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(library) != std::string::npos) return true;
    return false;
}

// Reads the written word with a text recognizer for English: its text, "<no run>" when the
// recognizer does not run, or "<no engine>".
std::string ReadWord(voEngine e, const std::string& word)
{
    if (e == nullptr) return "<no engine>";
    voObject recognizer = voCreateObject(e, VO_TEXT_RECOGNIZER);
    voObject language = inktest::Load(e, "kavra-ink language\neng\n");
    Call<voAttachFn>(e, VO_IATTACH, 0)(e, recognizer, language);
    voObject input = voCreateObject(e, VO_INPUT);
    auto add = Call<voAddStrokeFn>(e, VO_IINPUT, 9);
    for (const auto& s : inktest::Word(word, 56))
        add(e, input, &s[0].x, sizeof(inktest::P), &s[0].y, sizeof(inktest::P), static_cast<int32_t>(s.size()));
    Call<voSetInputFn>(e, VO_IINPUT_CONSUMER, 1)(e, recognizer, input);
    std::string text = "<no run>";
    if (Call<voRunFn>(e, VO_IRUNNABLE, 0)(e, recognizer, nullptr, nullptr)) {
        text.clear();
        const char* utf8 = "UTF-8";
        voObject charset = voCreateObjectEx(e, VO_CHARSET, &utf8, sizeof utf8);
        voObject result = Call<voGetFn>(e, VO_IRECOGNITION_RESULT, 0)(e, recognizer);
        voObject candidate = Call<voGetFn>(e, VO_ITEXT_RESULT, 1)(e, result);
        voString s{nullptr, 0};
        auto label = Call<voLabelFn>(e, VO_ITEXT_CANDIDATE, 2);
        if (candidate != nullptr && label(e, candidate, charset, &s)) {
            text.assign(s.byteCount, '\0');
            s.bytes = text.data();
            label(e, candidate, charset, &s);
        }
        if (candidate != nullptr) voReleaseObject(e, candidate);
        voReleaseObject(e, result);
        voReleaseObject(e, charset);
    }
    voReleaseObject(e, input);
    voReleaseObject(e, language);
    voReleaseObject(e, recognizer);
    return text;
}

TEST(TesseractLibrary, IsLoadedByTheFirstReadingNotWithTheEngine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            voEngine e = voCreateEngine(nullptr);
            if (e == nullptr) _exit(2);
            if (Mapped("libtesseract.so")) _exit(3);
            if (ReadWord(e, "hello") != "hello") _exit(4);
            const bool loaded = Mapped("libtesseract.so");
            voDestroyEngine(e);
            _exit(loaded ? 0 : 5);
        },
        testing::ExitedWithCode(0), "");
}

TEST(TesseractLibrary, WithoutItTheReadingFailsAndShapesStillWork)
{
    // A file that is no library, found first under Tesseract's name.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kir-no-tesseract-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ("libtesseract.so." + std::to_string(TESSERACT_MAJOR_VERSION))) << "not a library";
    const char* before = getenv("LD_LIBRARY_PATH");
    const std::string saved = before != nullptr ? before : "";
    setenv("LD_LIBRARY_PATH", (folder.string() + (saved.empty() ? "" : ":" + saved)).c_str(), 1);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            voEngine e = voCreateEngine(nullptr);
            if (e == nullptr) _exit(2);
            if (ReadWord(e, "hello") != "<no run>") _exit(3);
            if (ReadWord(e, "hello") != "<no run>") _exit(4);
            // The shape recognizer needs no Tesseract.
            voObject shapes = voCreateObject(e, VO_SHAPE_RECOGNIZER);
            if (shapes == nullptr) _exit(5);
            voReleaseObject(e, shapes);
            voDestroyEngine(e);
            _exit(Mapped("libtesseract.so") ? 6 : 0);
        },
        testing::ExitedWithCode(0), "");

    if (before != nullptr)
        setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
    else
        unsetenv("LD_LIBRARY_PATH");
    std::filesystem::remove_all(folder);
}

} // namespace
