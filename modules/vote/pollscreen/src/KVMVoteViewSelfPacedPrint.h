// KVMVoteViewSelfPacedPrint: the printed sheet of a self-paced test. It fills the template
// "self_paced_test.html" of the module's system folder (the variant of the user's language) with
// the class name and the host's questions, writes the page to a new file of the per-process
// temporary folder and asks the system to open it.
//
// Template: text cut at every "$$" into literal text and tags, alternately. Tags: CLASS_NAME;
// FOR_EACH_QUESTION ... END_FOR around the question layout, which IMAGE_ONLY ... END_IMAGE_ONLY
// splits into the image layout (between them) and the text layout (after them); in a layout
// QUESTION_NUMBER, QUESTION_TEXT, QUESTION_WEIGHT, WEIGHT_UNIT, IMAGE_PATH, IMAGE_WIDTH,
// IMAGE_HEIGHT and FOR_EACH_ANSWER ... END_FOR with ANSWER_NUMBER and ANSWER_TEXT. Every text
// taken from the class or the questions is HTML-escaped. When any question shows its page's
// picture, every question is printed as its picture, two to a page.
#pragma once

#include <string>
#include <vector>

#include "kos/KOSXML.h"

#include "kdk/KDKPtr.h"
#include "kvm/KVMVoteView.h"

class KVMVoteViewSelfPacedPrint {
public:
    // Literal text and tags of a template, in order.
    struct Piece {
        bool tag;
        std::u16string text;
    };
    using Pieces = std::vector<Piece>;

    explicit KVMVoteViewSelfPacedPrint(KVMVoteViewManagerCallback* host) : m_host(host) {}

    // Writes and opens the printout; true when a file was written (and handed to the system).
    bool Print(const char16_t* className);
    // The page of `templateText` for the class and the questions (MM_VOTE_QUESTION elements).
    std::u16string Expand(const std::u16string& templateText, const std::u16string& className, KOSList* questions);
    // Picks the template variant of `locale` ("de_at") instead of the user's.
    void SetLocale(const char16_t* locale) { m_locale = locale; }
    // The written file of the last Print.
    const std::u16string& GetOutputPath() const { return m_output; }

    static std::u16string EscapeHtml(const std::u16string& text);

private:
    std::u16string ExpandQuestions(const Pieces& block, KOSList* questions);
    std::u16string ExpandImageQuestion(const Pieces& layout, KOSXMLElement* question, uint32_t n);
    std::u16string ExpandTextQuestion(const Pieces& layout, KOSXMLElement* question, uint32_t n);
    bool SaveQuestionImage(uint32_t n, std::u16string* name, uint32_t* width, uint32_t* height);

    KVMVoteViewManagerCallback* m_host;
    std::u16string m_output;
    std::u16string m_tempFolder;
    std::u16string m_locale;
};
