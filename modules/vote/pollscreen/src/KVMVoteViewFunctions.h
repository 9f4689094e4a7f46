// The vote view's result records and the small helpers they share with the manager.
//
// MM_VOTE_QUESTION_RESULT: CLASS (ID, NAME; STUDENT children with ID, NAME, RESPONSE,
// RESPONSE_TIME) when the question's session has a class, then QUESTION (TYPE, NUMBER, SCORE)
// with TEXT and ANSWER children (CORRECT, SCORE, COUNT). MM_VOTE_SESSION_RESULT: CLASS (ID,
// NAME, SCORE) with one STUDENT (ID, NAME, SCORE, RESPONSE_TIME) per ranked student, best first,
// a quicker student before a slower one of the same percentage. Percentages are rounded as
// floor(value + 0.5) in single precision; a percentage without a divisor is 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kos/KOSXML.h"
#include "kvm/KVMModel.h"

// The module's text `name`; empty without the string table or the entry.
std::u16string KVMString(const char16_t* name);
// The elements of a collection, borrowed from it (none for null).
std::vector<KOSInterface*> KVMItems(KOSCollection* collection);
// floor(part / whole x 100 + 0.5), 0 when whole is 0.
uint32_t KVMRoundedPercent(float part, float whole);
// The name the vote view shows: for a hidden student STR_ANONYMOUS_STUDENT of its first name,
// else first name, a space, last name.
std::u16string KVMStudentDisplayName(KVMStudent* student);
// Orders the students of `students` by display name, the greatest first (ordinal comparison of
// the UTF-16 texts); students of equal names keep their order.
void KVMSortStudentsByName(KOSList* students);
// The root element of each record, detached from its document (one reference to the caller).
bool KVMBuildQuestionResult(KVMQuestion* question, KOSXMLElement** out);
bool KVMBuildSessionResult(KVMSession* session, KOSXMLElement** out);
