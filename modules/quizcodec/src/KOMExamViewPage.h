// One vote-question page of a pool: 1024 x 768, white, one layer holding the question clip at
// (12, 12) grown by 1.2 (its MM_VOTE_QUESTION the question's block, its preview the clip drawn
// with that block), then the question's pictures, then each answer's pictures beside the answer's
// letter (T and F, or A to E), each answer's area below the one before.
#pragma once

#include "KOMExamViewQuestion.h"
#include "kgs/KGSImage.h"
#include "kms/KMSMultimedia.h"
#include "kom/KOMObjectFactory.h"

// Appends the page of `question` to `pages`; nothing when its clip object, block, layer or page
// cannot be made.
void CreateQuestionPage(KOSList* pages, const KOMExamViewQuestion& question, KMSMultimediaClip* clip,
                        KGSImage* preview, KOMObjectFactory* factory);

// The object's clip drawn by a player of the object's size, given the object's declared
// properties; null without a player, a clip or a drawing surface.
KDKPtr<KGSImage> RenderPreviewImage(KOMObject* object);
