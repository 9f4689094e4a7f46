// A scripted recognition engine for the module's tests: the same twenty entry points as the real
// engine, answering with the records a test puts into its state and keeping what it was given.
// The test reaches the state through the library's extra export KIRScriptedEngineState.
#pragma once

#include <string>
#include <vector>

#include "kir/KIREngineInterface.h"

struct KIRScriptedPrimitive {
    uint32_t type = VO_SHAPE_LINE;
    voLine line{};
    voDecoratedLine decorated{};
    voEllipticArc arc{};
};

struct KIRScriptedCandidate {
    uint32_t type = VO_SHAPE_RECOGNIZED;
    std::string label; // the model's label
    std::vector<KIRScriptedPrimitive> primitives;
};

struct KIRScriptedSegment {
    std::vector<KIRScriptedCandidate> candidates;
    voInkRange range{};
};

struct KIRScriptedStroke {
    std::vector<float> xs, ys;
};

struct KIRScriptedState {
    // Text: the label of the one candidate (none when `textCandidate` is false), and the strokes
    // handed in by the last recognition.
    bool textCandidate = true;
    std::string textLabel = "hello";
    std::vector<KIRScriptedStroke> textInput;
    int textInputsMade = 0;
    // Shapes: the segments every run answers, and what the document holds.
    std::vector<KIRScriptedSegment> segments;
    std::vector<KIRScriptedStroke> document;
    int resets = 0;
    std::vector<std::string> modelsOff;
    // Life: engines made and destroyed, objects not given back.
    int enginesMade = 0, enginesDestroyed = 0, liveObjects = 0;
};

using KIRScriptedEngineStateFn = KIRScriptedState* (*)();
