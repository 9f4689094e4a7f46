// The pens of freehand strokes. Neither holds an object while drawing: both collect the points in
// buffers of their own (room for 4096 points, growing by 4096, reused from stroke to stroke),
// preview from them and make the stroke at pen-up. Neither snaps nor constrains.
//
// KOMStrokeObjectPenImpl (the ink pen) previews a polyline and thins the points at pen-up into a
// plain ink stroke. KOMBrushObjectPenImpl (the brush pen) also keeps a time stamp per point,
// spreads equal stamps evenly, feeds each point with its interval to an outline builder whose
// outline it previews, and makes a brush stroke carrying the intervals.
#pragma once

#include <memory>
#include <vector>

#include "KOMObjectPenImpl.h"

class KOMBrushObjectHelper;

class KOMStrokeObjectPenImpl final : public KOMObjectPenImpl {
public:
    KOMStrokeObjectPenImpl(uint32_t strokeStyle, KOMObjectFactory* factory);

    void PenDown(float x, float y, uint32_t time, uint32_t flags, float gridSpacing) override;
    void PenMove(float x, float y, uint32_t time, uint32_t flags, float gridSpacing) override;
    bool PenUp(float x, float y, uint32_t time, KOMObject** out, uint32_t flags, float gridSpacing) override;
    void Draw(KGSGraphics* graphics, uint32_t drawFlags) override;

    uint32_t Capacity() const { return m_capacity; }
    uint32_t Count() const { return m_count; }

protected:
    void ResetUpdateRect() override { m_restart = true; }

private:
    std::vector<KOS_POINTF> m_points;
    std::vector<KOS_POINTF> m_thinned;
    uint32_t m_capacity = 4096;
    uint32_t m_count = 0;
    bool m_restart = false;
    const uint32_t m_strokeStyle;
};

class KOMBrushObjectPenImpl final : public KOMObjectPenImpl {
public:
    KOMBrushObjectPenImpl(uint32_t strokeStyle, KOMObjectFactory* factory);
    ~KOMBrushObjectPenImpl() override;

    void PenDown(float x, float y, uint32_t time, uint32_t flags, float gridSpacing) override;
    void PenMove(float x, float y, uint32_t time, uint32_t flags, float gridSpacing) override;
    bool PenUp(float x, float y, uint32_t time, KOMObject** out, uint32_t flags, float gridSpacing) override;
    void Draw(KGSGraphics* graphics, uint32_t drawFlags) override;

    uint32_t Capacity() const { return m_capacity; }
    uint32_t Count() const { return m_count; }
    // The stored time stamps (milliseconds) of the stroke so far.
    const uint32_t* Times() const { return m_times.data(); }

protected:
    void ResetUpdateRect() override { m_restart = true; }

private:
    std::vector<KOS_POINTF> m_points;
    std::vector<uint32_t> m_times;
    uint32_t m_run = 0;
    std::unique_ptr<KOMBrushObjectHelper> m_builder;
    uint32_t m_capacity = 4096;
    uint32_t m_count = 0;
    bool m_restart = false;
    const uint32_t m_strokeStyle;
    uint32_t m_previousTime = 0;
    uint32_t m_currentTime = 0;
};
