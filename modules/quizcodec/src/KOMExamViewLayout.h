// The pictures of a question or of one answer laid out on its page, in an area of the page: an
// optional label (the answer's letter) at the left, centred vertically, then cells in one row (two
// rows from three pictures on, without a label), 10 units apart. Each cell holds a caption
// "Picture n" (STR_IMAGE_NUM_FORMAT) and below it the picture, shrunk to fit and never enlarged,
// the pair centred vertically in the cell. A picture whose cell leaves it no room is left out;
// its number is still counted, as the question texts count it.
#pragma once

#include <cstdint>

#include "KOMExamViewPool.h"
#include "kgs/KGSGraphicsFactory.h"
#include "kom/KOMObjectFactory.h"

// Appends the label, pictures and captions to `objects`; `pictureCounter` grows by one for
// every picture of `items`.
void LayoutPictures(KOSList* objects, KOSList* items, int32_t& pictureCounter, const KOMExamViewRect& area,
                    KGSImage* label, KOMObjectFactory* factory);
