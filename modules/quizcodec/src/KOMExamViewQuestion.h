// One question of a pool as the importer reads it: its kind, points, text items, answers and the
// areas its pictures are laid out in.
#pragma once

#include <cstdint>
#include <vector>

#include "kdk/KDKPtr.h"
#include "kos/KOSCollections.h"

enum KOM_EXAMVIEW_KIND : uint32_t {
    KOM_EXAMVIEW_TRUE_FALSE = 1,
    KOM_EXAMVIEW_MULTIPLE_CHOICE = 2,
};

struct KOMExamViewAnswer {
    KDKPtr<KOSList> items;  // KOSString runs and KGSImage pictures in reading order
    bool correct = false;
};

struct KOMExamViewQuestion {
    uint32_t kind = 0;
    int32_t points = 1;
    KDKPtr<KOSList> items;
    float questionRect[4] = {0, 0, 0, 0};  // left, top, right, bottom
    std::vector<KOMExamViewAnswer> answers;
    float answerRect[4] = {0, 0, 0, 0};  // the first answer's area
    // Numbers the question's pictures, the question's first, then each answer's in order.
    int32_t pictureCounter = 1;
};
