// The vote-question block: the metadata value MM_VOTE_QUESTION of a vote-question object, an XML
// element that the notebook reads to run votes and the question clip shows.
//
//   <QUESTION TYPE="TF|AB|ABC|ABCD|ABCDE" WEIGHT="<points, %d>" ANIMATION="CIRCLE">
//     <TEXT>question text</TEXT>
//     <ANSWER>answer text</ANSWER> ... one per answer, CORRECT="YES" on the correct one
//   </QUESTION>
//
// TYPE is "TF" for true/false and the letters of the answers for multiple choice. A text joins
// the item list: runs with one space between items, each picture as the module string
// STR_SEE_IMAGE_NUM_FORMAT of its number; numbers run on from the question into its answers, as
// the captions on the page do.
//
// A clip declares the properties it takes as MM_PROPERTIES:
//   <PROPERTIES><PROPERTY NAME="..." READ_ONLY="FALSE" SERIALIZE="TRUE" TYPE="STRING|XML"/>...
#pragma once

#include <string>

#include "KOMExamViewQuestion.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMObject.h"
#include "kos/KOSXML.h"

// The QUESTION element of a question (one reference to the caller); false, out null, when an
// element cannot be made. A text that cannot be made leaves its element empty.
bool BuildQuestionElement(const KOMExamViewQuestion& question, KOSXMLElement** out);

// The items joined into a new string; pictures take numbers from `pictureCounter` on.
bool JoinItemsText(KOSList* items, int32_t& pictureCounter, KOSString** out);

// Hands every property the player declares writable and saved from the object's metadata to the
// player; a property the object has no value for is left alone.
void PushPlayerProperties(KOMObject* object, KMSMultimediaPlayer* player);

// A metadata value as the text a player takes: a STRING property's string, an XML property's
// element written out without the XML declaration; empty for other types.
std::u16string PropertyValueToText(const std::u16string& type, KOSObject* value);
