// VCL value types for rectangles, points and sizes (integer and float forms).
#pragma once

#include <cstdint>

// Holds points, sizes and rectangles as plain values, each in an integer and a float form. Members
// start at zero unless a constructor fills them, in declaration order. Nothing here converts
// between the two forms or checks a value.
struct TPoint
{
    std::int32_t X = 0;
    std::int32_t Y = 0;
    TPoint() = default;
    TPoint(std::int32_t x, std::int32_t y) : X(x), Y(y) {}
};

struct TPointF
{
    float X = 0;
    float Y = 0;
    TPointF() = default;
    TPointF(float x, float y) : X(x), Y(y) {}
};

struct TSize
{
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    TSize() = default;
    TSize(std::int32_t w, std::int32_t h) : cx(w), cy(h) {}
};

struct TSizeF
{
    float cx = 0;
    float cy = 0;
    TSizeF() = default;
    TSizeF(float w, float h) : cx(w), cy(h) {}
};

struct TRect
{
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    TRect() = default;
    TRect(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) : Left(l), Top(t), Right(r), Bottom(b) {}
    // Right lies just past the last column, so edges 10 and 30 give 20. Reversed edges give a
    // negative width rather than an error.
    std::int32_t Width() const { return Right - Left; }
    std::int32_t Height() const { return Bottom - Top; }
};

struct TRectF
{
    float Left = 0;
    float Top = 0;
    float Right = 0;
    float Bottom = 0;
    TRectF() = default;
    TRectF(float l, float t, float r, float b) : Left(l), Top(t), Right(r), Bottom(b) {}
};
