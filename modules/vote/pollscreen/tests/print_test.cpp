// The self-paced printout: templates of the test's own in the install's module folder, questions
// built as MM_VOTE_QUESTION elements, and an xdg-open on PATH that records what it was asked to
// open.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "KVMVoteViewSelfPacedPrint.h"
#include "PollScreenTest.h"
#include "kgs/KGSImage.h"
#include "kpl/text.h"

using namespace pollscreen_test;
namespace fs = std::filesystem;

namespace {

struct QuestionSpec {
    std::u16string type, weight, text;
    std::vector<std::u16string> answers;
    bool image = false;
};

KDKPtr<KOSXMLElement> QuestionElement(const QuestionSpec& spec)
{
    KDKPtr<KOSXMLElement> question, text;
    KDKXMLFactory->CreateElement(u"MM_VOTE_QUESTION", &question);
    question->SetAttribute(u"TYPE", spec.type.c_str());
    question->SetAttribute(u"WEIGHT", spec.weight.c_str());
    if (spec.image) question->SetAttribute(u"DATA_TYPE", u"IMAGE");
    auto child = [&](const char16_t* name, const std::u16string& content) {
        KDKPtr<KOSXMLElement> element;
        KDKPtr<KOSXMLCharacterData> data;
        KDKXMLFactory->CreateElement(name, &element);
        KDKXMLFactory->CreateCDATASection(content.c_str(), &data);
        element->AppendChild(data.Get());
        question->AppendChild(element.Get());
    };
    child(u"TEXT", spec.text);
    for (const auto& answer : spec.answers) child(u"ANSWER", answer);
    return question;
}

// A host whose document holds the given questions, each with a 4 x 3 picture.
class QuestionHost final : public KVMVoteViewManagerCallback {
public:
    bool GetQuestions(KOSList** out) override
    {
        if (questions.empty()) return false;
        KDKObjectFactory->CreateList(out);
        for (const auto& q : questions) (*out)->AddTail(QuestionElement(q).Get());
        return true;
    }
    bool GetQuestionImage(uint32_t, KGSImage** out) override
    {
        KGSBitmapImage* image = nullptr;
        if (!KDKGraphicsFactory->CreateBitmapImage(4, 3, nullptr, &image)) return false;
        *out = image;
        return true;
    }
    std::vector<QuestionSpec> questions;
};

class Printout : public PollScreen {
protected:
    void SetUp() override
    {
        PollScreen::SetUp();
        root = fs::path(screenCore.install->Root()) / "print";
        fs::create_directories(root / "bin");
        std::ofstream(root / "bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root / "opened").string()
                                             << "'\n";
        fs::permissions(root / "bin/xdg-open", fs::perms(0755));
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "";
        setenv("PATH", ((root / "bin").string() + ":" + oldPath).c_str(), 1);
        folder = fs::path(screenCore.install->Install()) / "system/pollscreen";
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        fs::remove_all(root);
        fs::remove_all(folder);
        PollScreen::TearDown();
    }
    void Template(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }
    // The lines xdg-open was called with, after a moment for a late call.
    std::vector<std::string> Opened(size_t expected)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::vector<std::string> lines;
        for (;;) {
            lines.clear();
            std::ifstream in(root / "opened");
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            if (lines.size() >= expected || std::chrono::steady_clock::now() > end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return lines;
    }
    static std::string FileBytes(const std::u16string& path)
    {
        std::ifstream in(kpl::ToUtf8(path), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static std::u16string Expand(const std::string& layout, const std::vector<QuestionSpec>& specs,
                                 KVMVoteViewManagerCallback* host = nullptr)
    {
        KDKPtr<KOSList> list;
        KDKObjectFactory->CreateList(&list);
        for (const auto& spec : specs) list->AddTail(QuestionElement(spec).Get());
        KVMVoteViewSelfPacedPrint print(host);
        return print.Expand(kpl::FromUtf8(layout), u"7b", list.Get());
    }

    fs::path root, folder;
    std::string oldPath;
    QuestionHost questionHost;
};

TEST_F(Printout, TheClassNameFillsTheTemplateAndTheWrittenPageIsOpenedOnce)
{
    Template("self_paced_test.html", "A$$CLASS_NAME$$B$$FOR_EACH_QUESTION$$$$END_FOR$$");
    questionHost.questions = {{u"TF", u"1", u"?", {}}};
    KVMVoteViewSelfPacedPrint print(&questionHost);
    ASSERT_TRUE(print.Print(u"7b"));
    const std::string bytes = FileBytes(print.GetOutputPath());
    EXPECT_EQ(bytes, std::string("\xFF\xFE" "A\0" "7\0" "b\0" "B\0", 10));
    EXPECT_EQ(Opened(1), std::vector<std::string>{kpl::ToUtf8(print.GetOutputPath())});

    // A class name is text, not markup.
    ASSERT_TRUE(print.Print(u"<b>"));
    const std::string escaped = FileBytes(print.GetOutputPath());
    EXPECT_NE(escaped.find(std::string("&\0l\0t\0;\0b\0&\0g\0t\0;\0", 18)), std::string::npos);
    EXPECT_EQ(Opened(2).size(), 2u);
}

TEST_F(Printout, WithoutQuestionsOrTemplateNothingIsWrittenOrOpened)
{
    Template("self_paced_test.html", "A$$CLASS_NAME$$B");
    KVMVoteViewSelfPacedPrint print(&questionHost);
    EXPECT_FALSE(print.Print(u"7b"));
    fs::remove(folder / "self_paced_test.html");
    questionHost.questions = {{u"TF", u"1", u"?", {}}};
    EXPECT_FALSE(print.Print(u"7b"));
    EXPECT_TRUE(Opened(1).empty());
}

TEST_F(Printout, AnswersAreNumberedByTypeAndTextsEscaped)
{
    const std::string layout = "$$FOR_EACH_QUESTION$$$$IMAGE_ONLY$$$$END_IMAGE_ONLY$$"
                               "[$$QUESTION_NUMBER$$ $$QUESTION_TEXT$$ $$QUESTION_WEIGHT$$ $$WEIGHT_UNIT$$:"
                               "$$FOR_EACH_ANSWER$$($$ANSWER_NUMBER$$ $$ANSWER_TEXT$$)$$END_FOR$$]$$END_FOR$$";
    const std::u16string out =
        Expand(layout, {{u"TF", u"1.0", u"x < y", {u"yes", u"no"}},
                        {u"ABCDE", u"2", u"six", {u"a", u"b", u"c", u"d", u"e", u"f"}},
                        {u"AB", u"\"3\"", u"", {u"&"}},
                        {u"AB", u"", u"", {}}});
    EXPECT_EQ(out, u"[1 x &lt; y 1.0 point:(T yes)(F no)]"
                   u"[2 six 2 points:(A a)(B b)(C c)(D d)(E e)( f)]"
                   u"[3  &quot;3&quot; points:(A &amp;)]"
                   u"[4   :]");
}

TEST_F(Printout, PicturesGoTwoToAPageFromTheFourthOnWithNamesOfTheirOwn)
{
    Template("self_paced_test.html",
             "$$FOR_EACH_QUESTION$$$$IMAGE_ONLY$$<$$QUESTION_NUMBER$$ $$IMAGE_PATH$$ $$IMAGE_WIDTH$$x$$IMAGE_HEIGHT$$>"
             "$$END_IMAGE_ONLY$$text$$END_FOR$$");
    questionHost.questions.assign(6, QuestionSpec{u"AB", u"1", u"", {}, true});
    KVMVoteViewSelfPacedPrint print(&questionHost);
    ASSERT_TRUE(print.Print(u"7b"));
    EXPECT_EQ(Opened(1).size(), 1u);
    std::string bytes = FileBytes(print.GetOutputPath());
    std::u16string page(reinterpret_cast<const char16_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    const std::u16string pageBreak = u"<p style=\"page-break-after: always\"/>";
    std::vector<size_t> afterQuestion;
    std::vector<std::u16string> images;
    for (size_t at = page.find(u'<'); at != std::u16string::npos; at = page.find(u'<', at + 1)) {
        if (page.compare(at, pageBreak.size(), pageBreak) == 0) {
            afterQuestion.push_back(images.size());
            continue;
        }
        const size_t space = page.find(u' ', at), second = page.find(u' ', space + 1);
        images.push_back(page.substr(space + 1, second - space - 1));
        EXPECT_EQ(page.substr(second + 1, 3), u"4x3");
    }
    EXPECT_EQ(afterQuestion, (std::vector<size_t>{4, 6}));
    ASSERT_EQ(images.size(), 6u);
    const fs::path temp = fs::path(kpl::ToUtf8(print.GetOutputPath())).parent_path();
    std::set<std::u16string> distinct(images.begin(), images.end());
    EXPECT_EQ(distinct.size(), 6u) << "one file per picture";
    for (const auto& image : images) {
        ASSERT_EQ(image.substr(0, 2), u"./");
        EXPECT_TRUE(fs::exists(temp / kpl::ToUtf8(image.substr(2))));
    }
}

TEST_F(Printout, TheTemplateOfTheUsersLanguageIsTaken)
{
    Template("self_paced_test.html", "EN$$CLASS_NAME$$$$FOR_EACH_QUESTION$$$$END_FOR$$");
    Template("self_paced_test[de].html", "DE$$CLASS_NAME$$$$FOR_EACH_QUESTION$$$$END_FOR$$");
    Template("self_paced_test[en_us].html", "US$$CLASS_NAME$$$$FOR_EACH_QUESTION$$$$END_FOR$$");
    questionHost.questions = {{u"TF", u"1", u"?", {}}};
    for (const auto& [locale, expected] :
         {std::pair{u"de_at", std::string("D\0E\0", 4)}, {u"fr_fr", std::string("U\0S\0", 4)}}) {
        KVMVoteViewSelfPacedPrint print(&questionHost);
        print.SetLocale(locale);
        ASSERT_TRUE(print.Print(u""));
        EXPECT_EQ(FileBytes(print.GetOutputPath()).substr(2), expected);
    }
    EXPECT_EQ(Opened(2).size(), 2u);
}

} // namespace
