// Ink for the recognition tests: hand-made point lists (lines, polygons, circles, arrows and
// scribbles with a fixed jitter) and words written as the outlines of DejaVu Sans glyphs
// (pango lays the word out, cairo flattens its outline, each closed contour becomes a stroke).
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace inktest {

struct P {
    float x, y;
};
using Stroke = std::vector<P>;

// A fixed sequence of offsets in [-amplitude, amplitude].
class Jitter {
public:
    explicit Jitter(float amplitude, uint32_t seed = 12345) : m_amplitude(amplitude), m_state(seed) {}
    float operator()()
    {
        m_state = m_state * 1664525u + 1013904223u;
        return m_amplitude * (static_cast<float>(m_state >> 8) / static_cast<float>(1u << 24) * 2 - 1);
    }

private:
    float m_amplitude;
    uint32_t m_state;
};

// `steps` points from a to b (b included), each moved by the jitter.
inline void AddLine(Stroke& s, P a, P b, int steps, Jitter* jitter = nullptr)
{
    for (int i = s.empty() ? 0 : 1; i <= steps; ++i) {
        const float t = static_cast<float>(i) / steps;
        P p{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        if (jitter != nullptr) p.x += (*jitter)(), p.y += (*jitter)();
        s.push_back(p);
    }
}

// A chain through the corners; closed comes back to the first.
inline Stroke Chain(const std::vector<P>& corners, bool closed, int steps = 30, Jitter* jitter = nullptr)
{
    Stroke s;
    for (size_t i = 0; i + 1 < corners.size(); ++i) AddLine(s, corners[i], corners[i + 1], steps, jitter);
    if (closed) AddLine(s, corners.back(), corners.front(), steps, jitter);
    return s;
}

// Points on an ellipse from angle a0 to a1 (radians), rotated by `rotation`.
inline Stroke Arc(P c, float rx, float ry, float a0, float a1, int count, float rotation = 0, Jitter* jitter = nullptr)
{
    Stroke s;
    for (int i = 0; i < count; ++i) {
        const float a = a0 + (a1 - a0) * static_cast<float>(i) / (count - 1);
        const float u = rx * std::cos(a), v = ry * std::sin(a);
        P p{c.x + u * std::cos(rotation) - v * std::sin(rotation), c.y + u * std::sin(rotation) + v * std::cos(rotation)};
        if (jitter != nullptr) p.x += (*jitter)(), p.y += (*jitter)();
        s.push_back(p);
    }
    return s;
}

// A smooth wandering curve that is no shape.
inline Stroke Scribble(P start, int count)
{
    Stroke s;
    for (int i = 0; i < count; ++i) {
        const float t = static_cast<float>(i) / 10;
        s.push_back({start.x + 8 * t + 30 * std::sin(1.7f * t) + 12 * std::cos(4.3f * t),
                     start.y + 25 * std::sin(2.9f * t) + 18 * std::cos(0.8f * t + 1)});
    }
    return s;
}

// The word written in DejaVu Sans with its letters' body (the em) `pixels` high, its top left
// near (x, y): one stroke per closed contour of the glyph outlines.
inline std::vector<Stroke> Word(const std::string& word, double pixels, double x = 50, double y = 50)
{
    std::vector<Stroke> strokes;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, pixels * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, word.c_str(), -1);
    cairo_move_to(cr, x, y);
    pango_cairo_layout_path(cr, layout);
    cairo_path_t* path = cairo_copy_path_flat(cr);
    Stroke current;
    P start{0, 0};
    for (int i = 0; i < path->num_data; i += path->data[i].header.length) {
        const cairo_path_data_t* d = &path->data[i];
        switch (d->header.type) {
        case CAIRO_PATH_MOVE_TO:
            if (current.size() > 1) strokes.push_back(current);
            current.clear();
            start = {static_cast<float>(d[1].point.x), static_cast<float>(d[1].point.y)};
            current.push_back(start);
            break;
        case CAIRO_PATH_LINE_TO: current.push_back({static_cast<float>(d[1].point.x), static_cast<float>(d[1].point.y)}); break;
        case CAIRO_PATH_CLOSE_PATH:
            current.push_back(start);
            if (current.size() > 1) strokes.push_back(current);
            current.clear();
            break;
        default: break;
        }
    }
    if (current.size() > 1) strokes.push_back(current);
    cairo_path_destroy(path);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return strokes;
}

} // namespace inktest
