// Question slides: ordinary slides that the add-in marks with tags and lays out as a question box
// and two to five answer groups (an answer text box with its letter's picture). Everything known
// about a question lives in the tags, so a saved presentation keeps its questions.
//
// Slide tags: "QUESTION TYPE" ("TF", "AB", "ABC", "ABCD", "ABCDE"), "QUESTION WEIGHT" (decimal
// digits), "CORRECT ANSWER" (a letter or empty). Shape tags: the question box carries
// "QUESTION TEXTBOX" and "QUESTION TEXT"; each answer group "ANSWER GROUP" (its letter) and
// "CORRECT ANSWER" ("YES"/"NO"); inside it the answer box "ANSWER TEXTBOX" and "ANSWER TEXT" and
// the picture "ANSWER PIC"; during a show the check picture "CORRECT PIC".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KVMPresentationHost.h"

inline constexpr char16_t KVM_TAG_QUESTION_TYPE[] = u"QUESTION TYPE";
inline constexpr char16_t KVM_TAG_QUESTION_WEIGHT[] = u"QUESTION WEIGHT";
inline constexpr char16_t KVM_TAG_CORRECT_ANSWER[] = u"CORRECT ANSWER";
inline constexpr char16_t KVM_TAG_QUESTION_TEXTBOX[] = u"QUESTION TEXTBOX";
inline constexpr char16_t KVM_TAG_QUESTION_TEXT[] = u"QUESTION TEXT";
inline constexpr char16_t KVM_TAG_ANSWER_GROUP[] = u"ANSWER GROUP";
inline constexpr char16_t KVM_TAG_ANSWER_TEXTBOX[] = u"ANSWER TEXTBOX";
inline constexpr char16_t KVM_TAG_ANSWER_TEXT[] = u"ANSWER TEXT";
inline constexpr char16_t KVM_TAG_ANSWER_PIC[] = u"ANSWER PIC";
inline constexpr char16_t KVM_TAG_CORRECT_PIC[] = u"CORRECT PIC";

// The vote model's question types.
inline constexpr int32_t KVM_QUESTION_TRUE_FALSE = 1;
inline constexpr int32_t KVM_QUESTION_MULTIPLE_CHOICE = 2;

// The texts a new question slide starts with (from the resource package).
struct KVMSlideTexts {
    std::u16string question;    // the question box
    std::u16string answer;      // every answer box and its tag
    std::u16string answerTrue;  // the true/false boxes
    std::u16string answerFalse;
};

// Where a letter's answer box and picture go, and the picture's file name; null for a letter
// that has none.
struct KVMAnswerPlace {
    char16_t letter;
    float textTop;
    float pictureTop;
    const char16_t* file;
};
const KVMAnswerPlace* KVMAnswerPlaceOf(char16_t letter);

// The vote model's answer bit of a letter: A and T 1, B and F 2, C 4, D 8, E 16; only the first
// character counts; 0 for anything else.
int32_t KVMAnswerBit(std::u16string_view letter);

// The slide's type tag is one of the five types (exactly).
bool KVMIsQuestionSlide(KVMHostSlide& slide);
// Not a question slide, or a question slide with exactly one question box and as many answer
// groups as its type has letters.
bool KVMIsIntact(KVMHostSlide& slide);
// Deletes every tag of the slide and of its top-level shapes.
void KVMStripQuestionTags(KVMHostSlide& slide);

// The answer box of an answer group: the last item whose "ANSWER TEXTBOX" equals the group's
// letter; null when none does.
std::shared_ptr<KVMHostShape> KVMAnswerTextBox(KVMHostShape& group);
// Copies the texts of the question box and the answer boxes into their tags; a box without text
// keeps its tag.
void KVMUpdateTextTags(KVMHostSlide& slide);

// What a slide's tags say of its question, read in the order of the slide's shapes.
struct KVMQuestionContent {
    bool hasType = false;
    int32_t type = 0;
    bool hasWeight = false;
    float weight = 0;
    bool hasText = false;
    std::u16string text;
    bool hasCorrect = false;
    int32_t correct = 0;
    std::vector<std::u16string> answers;
};
KVMQuestionContent KVMReadQuestion(KVMHostSlide& slide);
// The weight tag as a decimal number in the C locale's form; text that is no number gives 0.
float KVMParseWeight(std::u16string_view text);

// Marks the group of `letter`'s first character as the correct one (every other "NO") and sets
// the slide's tag; a letter of no group leaves every group "NO" and the slide tag as it was.
void KVMSetCorrectAnswer(KVMHostSlide& slide, std::u16string_view letter);
void KVMSetWeight(KVMHostSlide& slide, std::u16string_view weight);

// Puts the check picture `file` at left 0 beside the correct answer's picture; false when no
// answer is marked correct or the picture could not be added.
bool KVMShowCorrectAnswer(KVMHostSlide& slide, std::u16string_view file);
void KVMRemoveCheckPictures(KVMHostSlide& slide);

// Inserts a question slide of `count` answers (true/false when `trueFalse` and count is 2) after
// the current slide, or after the last of several selected slides, with the pictures of
// `imagesFolder`. Stops at the first call the host refuses; null then.
std::shared_ptr<KVMHostSlide> KVMInsertQuestionSlide(KVMPresentationHost& host, int32_t count, bool trueFalse,
                                                     const KVMSlideTexts& texts, std::u16string_view imagesFolder);

// The current slide: the window's view slide when its selection holds a slide; null otherwise.
std::shared_ptr<KVMHostSlide> KVMCurrentSlide(KVMPresentationHost& host);
