// Reading a question pool exported for Blackboard: a zip archive of an IMS content manifest, one
// pool XML file and the pictures its questions show.
//
//   imsmanifest.xml   <manifest><resources><resource file="<pool file>" baseurl="<folder>">
//                         <file href="<picture name>"/>...       (only the first resource)
//   <folder>/<picture name>                                      pictures, by extension
//   <pool file>       <POOL>
//                       <QUESTIONLIST><QUESTION id= class= points=/>...</QUESTIONLIST>
//                       <QUESTION_MULTIPLECHOICE id=>            (also _TRUEFALSE, _MULTIPLEANSWER)
//                         <BODY><TEXT>escaped HTML</TEXT></BODY>
//                         <ANSWER id=><TEXT>escaped HTML</TEXT></ANSWER>...
//                         <GRADABLE><CORRECTANSWER answer_id=/></GRADABLE>
//
// Only true/false and multiple-choice questions are kept, with their usable answers (a text that
// cleans to something): at most 2 or 5, the correct one always among them, ordered by answer id.
// A question id of one character and a number, "q7", is stored as "0007", so questions sort in
// number order. The manifest and the pool are read only up to a size cap.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "KOMExamViewQuestion.h"
#include "KOMQuestionText.h"
#include "kos/KOSIO.h"

// Load results.
inline constexpr int32_t KOM_EXAMVIEW_LOADED = 0;
inline constexpr int32_t KOM_EXAMVIEW_NOTHING_BUILT = 1;
inline constexpr int32_t KOM_EXAMVIEW_NOT_AN_ARCHIVE = 3;
inline constexpr int32_t KOM_EXAMVIEW_NO_QUESTIONS = 4;

// The manifest and the pool are refused beyond this size (their text as stored, uncompressed): a
// document tree takes about ten times its text, and a pool this large holds tens of thousands of
// questions.
inline constexpr uint32_t KOM_EXAMVIEW_MAX_XML_BYTES = 12u << 20;

struct KOMExamViewRect {
    float left, top, right, bottom;
};

// The areas of a page: row 1 the question's pictures, rows 2 to 5 the first answer's for a
// question of that many answers. False for any other row.
bool GetExamViewLayoutRow(uint32_t row, KOMExamViewRect& out);

struct KOMExamViewLoadState {
    int32_t result = KOM_EXAMVIEW_LOADED;
    KOMQuizTextTables tables;  // the reference tables and the archive's pictures
    // By question key; the key order is the page order.
    std::map<std::u16string, KOMExamViewQuestion> questions;
};

// Reads the picture in an open archive entry whose name ends in `extension` (lower case, without
// the dot); null when it cannot.
using KOMExamViewPictureReader = std::function<KDKPtr<KGSImage>(KOSIO* entry, const std::u16string& extension)>;

// Fills `state` from the archive at `path`: the tables, the pictures and the questions. Answers
// the state's result: KOM_EXAMVIEW_NOT_AN_ARCHIVE when the file does not open as a zip archive,
// KOM_EXAMVIEW_NO_QUESTIONS when the manifest names no pool or the pool yields no question, else
// KOM_EXAMVIEW_LOADED (questions listed without a question element stay, without answers).
int32_t ReadExamViewPool(const char16_t* path, const KOMExamViewPictureReader& readPicture,
                         KOMExamViewLoadState& state);
