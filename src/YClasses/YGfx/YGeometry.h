// Rectangle, point and size value templates (left/top inclusive, right/bottom exclusive) with
// component-wise arithmetic, comparisons and conversions to the VCL and GDI+ value types.
#pragma once

#include "gdiplus/GdiplusTypes.h"
#include "vcl/Types.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

namespace YGeometryDetail
{
// Field arithmetic of a coordinate type: 32-bit wrap-around for int (computed unsigned), plain otherwise.
template <typename T> struct IArith
{
    // Results convert back to T on return, so a type narrower than int is computed as int and then
    // cut down again.
    static T Add(T a, T b) { return a + b; }
    static T Sub(T a, T b) { return a - b; }
    static T Mul(T a, T b) { return a * b; }
    static T Div(T a, T b) { return a / b; }
    static T Neg(T a) { return static_cast<T>(-a); }
    // Sums before halving, so a fraction survives for floating types: 3 and 4 give 3.5.
    static T Half(T a, T b) { return (a + b) / 2; }
};

// Signed overflow is undefined behaviour in C++, so sums, differences, products and negation go
// through unsigned, where wrapping is defined. Add(2147483647, 1) gives -2147483648.
template <> struct IArith<int>
{
    static int Wrap(std::uint32_t v) { return static_cast<int>(v); }
    static int Add(int a, int b) { return Wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b)); }
    static int Sub(int a, int b) { return Wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b)); }
    // The low 32 bits of a product are the same for signed and unsigned operands: -2 * 3 is
    // computed as 4294967294 * 3, whose low bits read back as -6.
    static int Mul(int a, int b) { return Wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b)); }
    // Division can't take the unsigned route, because there the sign changes the quotient: -6 / 2
    // is -3, but 4294967290 / 2 is 2147483645. The divisor must not be zero.
    static int Div(int a, int b) { return a / b; }
    static int Neg(int a) { return Wrap(0u - static_cast<std::uint32_t>(a)); }
    // The division drops the fraction toward zero, not downward: 0 and 3 give 1, -3 and 0 give -1.
    static int Half(int a, int b) { return Add(a, b) / 2; }
};

template <> struct IArith<unsigned int>
{
    static unsigned Add(unsigned a, unsigned b) { return a + b; }
    static unsigned Sub(unsigned a, unsigned b) { return a - b; }
    static unsigned Mul(unsigned a, unsigned b) { return a * b; }
    static unsigned Div(unsigned a, unsigned b) { return a / b; }
    // The value that adds up to zero modulo 2^32: Neg(1) is 4294967295.
    static unsigned Neg(unsigned a) { return 0u - a; }
    static unsigned Half(unsigned a, unsigned b) { return (a + b) >> 1; }
};

// A coordinate as a platform integer: with rounding floor(v + 0.5) for floats; integers keep their bit pattern.
template <typename T> inline std::int32_t ToInt(T v, bool round)
{
    // Decided at compile time, so integer types never reach the floating-point rounding and ignore
    // the flag.
    if constexpr (std::is_floating_point_v<T>)
    {
        // Halves go up: 2.5 gives 3 and -2.5 gives -2. Adding in double matters for a float just
        // below 0.5, where a float sum would round up to 1. The step through float keeps 24
        // significant bits, so a double 16777217 comes out as 16777216.
        if (round)
            return static_cast<std::int32_t>(static_cast<float>(std::floor(static_cast<double>(v) + 0.5)));
        // Without rounding the fraction is cut toward zero: 2.7 gives 2 and -2.7 gives -2. The
        // value must fit 32 bits, since C++ leaves an out-of-range conversion undefined.
        return static_cast<std::int32_t>(v);
    }
    else
    {
        (void)round;
        return static_cast<std::int32_t>(v);
    }
}

// A diagonal length in the coordinate type: truncated for integers, rounded to float otherwise.
template <typename T> inline T FromLength(double v)
{
    return static_cast<T>(v);
}
} // namespace YGeometryDetail

// The compound operators call the virtual binary ones, so a derived class that overrides operator+
// changes += with it.
template <typename T> class YPoint
{
    using A = YGeometryDetail::IArith<T>;

public:
    YPoint() = default;
    YPoint(T x_, T y_) : x(x_), y(y_) {}
    virtual ~YPoint() = default;
    YPoint(YPoint const&) = default;
    YPoint& operator=(YPoint const&) = default;

    virtual YPoint operator+(YPoint const& p) const { return YPoint(A::Add(x, p.x), A::Add(y, p.y)); }
    virtual YPoint operator+(T const& s) const { return YPoint(A::Add(x, s), A::Add(y, s)); }
    virtual YPoint operator-(YPoint const& p) const { return YPoint(A::Sub(x, p.x), A::Sub(y, p.y)); }
    virtual YPoint operator-(T const& s) const { return YPoint(A::Sub(x, s), A::Sub(y, s)); }
    virtual YPoint operator-() const { return YPoint(A::Neg(x), A::Neg(y)); }
    // Multiplies component by component, not as a dot product: (2, 3) * (4, 5) is (8, 15).
    virtual YPoint operator*(YPoint const& p) const { return YPoint(A::Mul(x, p.x), A::Mul(y, p.y)); }
    virtual YPoint operator*(T const& s) const { return YPoint(A::Mul(x, s), A::Mul(y, s)); }
    // With integer coordinates no divisor component may be zero, and quotients are truncated: (7,
    // 9) / (2, 3) is (3, 3).
    virtual YPoint operator/(YPoint const& p) const { return YPoint(A::Div(x, p.x), A::Div(y, p.y)); }
    virtual YPoint operator/(T const& s) const { return YPoint(A::Div(x, s), A::Div(y, s)); }

    // The right-hand side is finished as a new point before anything is assigned, so an argument
    // may refer to this very object: with p = (2, 3), p *= p.x gives (4, 6), since both products
    // still see the old x.
    virtual YPoint& operator+=(YPoint const& p) { return *this = *this + p; }
    virtual YPoint& operator+=(T const& s) { return *this = *this + s; }
    virtual YPoint& operator-=(YPoint const& p) { return *this = *this - p; }
    virtual YPoint& operator-=(T const& s) { return *this = *this - s; }
    virtual YPoint& operator*=(YPoint const& p) { return *this = *this * p; }
    virtual YPoint& operator*=(T const& s) { return *this = *this * s; }
    virtual YPoint& operator/=(YPoint const& p) { return *this = *this / p; }
    virtual YPoint& operator/=(T const& s) { return *this = *this / s; }

    // Exact comparison without tolerance. A point holding a NaN is unequal even to itself.
    virtual bool operator==(YPoint const& p) const { return x == p.x && y == p.y; }
    virtual bool operator!=(YPoint const& p) const { return !(*this == p); }

    // A floating-point -0 counts as zero here, since it compares equal to 0.
    virtual bool IsZero() const { return x == 0 && y == 0; }

    virtual TPoint ToTPoint(bool round) const
    {
        return TPoint(YGeometryDetail::ToInt(x, round), YGeometryDetail::ToInt(y, round));
    }
    // A float holds 24 significant bits, so larger integers may be rounded: 16777217 becomes
    // 16777216.
    virtual TPointF ToTPointF() const { return TPointF(static_cast<float>(x), static_cast<float>(y)); }
    virtual Gdiplus::Point ToGpPoint(bool round) const
    {
        return Gdiplus::Point(YGeometryDetail::ToInt(x, round), YGeometryDetail::ToInt(y, round));
    }
    virtual Gdiplus::PointF ToGpPointF() const { return Gdiplus::PointF(static_cast<float>(x), static_cast<float>(y)); }

    // Value-initialised, so a default-constructed point is the origin and not indeterminate.
    T x{};
    T y{};
};

// A size behaves as a point whose x is the width and whose y is the height.
template <typename T> class YSize
{
    using A = YGeometryDetail::IArith<T>;

public:
    YSize() = default;
    YSize(T width_, T height_) : width(width_), height(height_) {}
    virtual ~YSize() = default;
    YSize(YSize const&) = default;
    YSize& operator=(YSize const&) = default;

    virtual YSize operator+(YSize const& p) const { return YSize(A::Add(width, p.width), A::Add(height, p.height)); }
    virtual YSize operator+(T const& s) const { return YSize(A::Add(width, s), A::Add(height, s)); }
    // Nothing is clamped at zero: 10 x 10 minus 20 x 5 is -10 x 5 for signed types, while unsigned
    // ones wrap.
    virtual YSize operator-(YSize const& p) const { return YSize(A::Sub(width, p.width), A::Sub(height, p.height)); }
    virtual YSize operator-(T const& s) const { return YSize(A::Sub(width, s), A::Sub(height, s)); }
    virtual YSize operator-() const { return YSize(A::Neg(width), A::Neg(height)); }
    virtual YSize operator*(YSize const& p) const { return YSize(A::Mul(width, p.width), A::Mul(height, p.height)); }
    virtual YSize operator*(T const& s) const { return YSize(A::Mul(width, s), A::Mul(height, s)); }
    virtual YSize operator/(YSize const& p) const { return YSize(A::Div(width, p.width), A::Div(height, p.height)); }
    virtual YSize operator/(T const& s) const { return YSize(A::Div(width, s), A::Div(height, s)); }

    // As with points, the result is complete before the assignment, so passing the size itself or
    // one of its fields works.
    virtual YSize& operator+=(YSize const& p) { return *this = *this + p; }
    virtual YSize& operator+=(T const& s) { return *this = *this + s; }
    virtual YSize& operator-=(YSize const& p) { return *this = *this - p; }
    virtual YSize& operator-=(T const& s) { return *this = *this - s; }
    virtual YSize& operator*=(YSize const& p) { return *this = *this * p; }
    virtual YSize& operator*=(T const& s) { return *this = *this * s; }
    virtual YSize& operator/=(YSize const& p) { return *this = *this / p; }
    virtual YSize& operator/=(T const& s) { return *this = *this / s; }

    virtual bool operator==(YSize const& p) const { return width == p.width && height == p.height; }
    virtual bool operator!=(YSize const& p) const { return !(*this == p); }

    // Both dimensions must be zero. A size of 0 x 5 is not zero, though it covers no area;
    // YRect::IsEmpty, by contrast, needs just one collapsed axis.
    virtual bool IsZero() const { return width == 0 && height == 0; }

    virtual TSize ToTSize(bool round) const
    {
        return TSize(YGeometryDetail::ToInt(width, round), YGeometryDetail::ToInt(height, round));
    }
    virtual TSizeF ToTSizeF() const { return TSizeF(static_cast<float>(width), static_cast<float>(height)); }
    virtual Gdiplus::Size ToGpSize(bool round) const
    {
        return Gdiplus::Size(YGeometryDetail::ToInt(width, round), YGeometryDetail::ToInt(height, round));
    }
    virtual Gdiplus::SizeF ToGpSizeF() const
    {
        return Gdiplus::SizeF(static_cast<float>(width), static_cast<float>(height));
    }

    T width{};
    T height{};
};

// Stores the four edges as given; width and height are derived on demand. Construction and
// arithmetic don't sort the edges, so call Normalize first where the code that follows relies on
// left <= right and top <= bottom.
template <typename T> class YRect
{
    using A = YGeometryDetail::IArith<T>;

public:
    YRect() = default;
    YRect(T left_, T top_, T right_, T bottom_) : left(left_), top(top_), right(right_), bottom(bottom_) {}
    virtual ~YRect() = default;
    YRect(YRect const&) = default;
    YRect& operator=(YRect const&) = default;

    // Lexicographic over left, top, right, bottom; a pair holding a NaN decides as false.
    virtual bool operator<(YRect const& r) const
    {
        // The first differing edge decides: (0, 0, 5, 5) sorts before (0, 1, 2, 2) because the
        // lefts tie and 0 < 1, and the later edges are not looked at.
        if (!(left == r.left))
            return left < r.left;
        if (!(top == r.top))
            return top < r.top;
        if (!(right == r.right))
            return right < r.right;
        if (!(bottom == r.bottom))
            return bottom < r.bottom;
        // Equal rectangles are not less than each other, as std::sort and std::map require of an
        // ordering.
        return false;
    }

    virtual YRect operator+(YRect const& r) const
    {
        return YRect(A::Add(left, r.left), A::Add(top, r.top), A::Add(right, r.right), A::Add(bottom, r.bottom));
    }
    // Shifts both corners by the same amount, so the size stays: (1, 2, 4, 6) + 10 is (11, 12, 14,
    // 16), still 3 x 4.
    virtual YRect operator+(T const& s) const
    {
        return YRect(A::Add(left, s), A::Add(top, s), A::Add(right, s), A::Add(bottom, s));
    }
    virtual YRect operator-(YRect const& r) const
    {
        return YRect(A::Sub(left, r.left), A::Sub(top, r.top), A::Sub(right, r.right), A::Sub(bottom, r.bottom));
    }
    virtual YRect operator-(T const& s) const
    {
        return YRect(A::Sub(left, s), A::Sub(top, s), A::Sub(right, s), A::Sub(bottom, s));
    }
    // Mirrored through the origin: a normalised rectangle stays normalised.
    virtual YRect operator-() const { return YRect(A::Neg(right), A::Neg(bottom), A::Neg(left), A::Neg(top)); }
    virtual YRect operator*(YRect const& r) const
    {
        return YRect(A::Mul(left, r.left), A::Mul(top, r.top), A::Mul(right, r.right), A::Mul(bottom, r.bottom));
    }
    // Scales about the origin, so the rectangle moves as well as grows: (10, 10, 20, 30) * 2 is
    // (20, 20, 40, 60). A negative factor reverses the order of the edges.
    virtual YRect operator*(T const& s) const
    {
        return YRect(A::Mul(left, s), A::Mul(top, s), A::Mul(right, s), A::Mul(bottom, s));
    }
    virtual YRect operator/(YRect const& r) const
    {
        return YRect(A::Div(left, r.left), A::Div(top, r.top), A::Div(right, r.right), A::Div(bottom, r.bottom));
    }
    // Integer edges are truncated one by one, so the new width need not be the old width divided
    // by s: edges 1 and 4 divided by 2 become 0 and 2, which is 2 wide, while 3 / 2 is 1.
    virtual YRect operator/(T const& s) const
    {
        return YRect(A::Div(left, s), A::Div(top, s), A::Div(right, s), A::Div(bottom, s));
    }

    virtual YRect& operator+=(YRect const& r) { return *this = *this + r; }
    virtual YRect& operator+=(T const& s) { return *this = *this + s; }
    virtual YRect& operator-=(YRect const& r) { return *this = *this - r; }
    virtual YRect& operator-=(T const& s) { return *this = *this - s; }
    virtual YRect& operator*=(YRect const& r) { return *this = *this * r; }
    virtual YRect& operator*=(T const& s) { return *this = *this * s; }
    virtual YRect& operator/=(YRect const& r) { return *this = *this / r; }
    virtual YRect& operator/=(T const& s) { return *this = *this / s; }

    virtual bool operator==(YRect const& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    virtual bool operator!=(YRect const& r) const { return !(*this == r); }

    virtual YPoint<T> TopLeft() const { return YPoint<T>(left, top); }
    virtual YPoint<T> BottomRight() const { return YPoint<T>(right, bottom); }
    // Negative for a signed rectangle whose edges are reversed; an unsigned one wraps.
    virtual T Width() const { return A::Sub(right, left); }
    virtual T Height() const { return A::Sub(bottom, top); }
    virtual T Diagonal() const
    {
        // Converted to double before squaring, so the squares can't overflow the coordinate type.
        // Squaring also drops the sign of a reversed axis. An int rectangle of 3 x 4 gives 5, one
        // of 1 x 1 gives 1 from 1.414.
        double const w = static_cast<double>(Width());
        double const h = static_cast<double>(Height());
        return YGeometryDetail::FromLength<T>(std::sqrt(std::pow(w, 2.0) + std::pow(h, 2.0)));
    }

    // Orders the edges so that left <= right and top <= bottom.
    virtual void Normalize()
    {
        // Each axis is sorted on its own: (5, 1, 2, 3) becomes (2, 1, 5, 3).
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }

    // Integer centres lose the half toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    virtual YPoint<T> GetCenter() const { return YPoint<T>(A::Half(left, right), A::Half(top, bottom)); }

    virtual void Offset(T const& dx, T const& dy)
    {
        left = A::Add(left, dx);
        right = A::Add(right, dx);
        top = A::Add(top, dy);
        bottom = A::Add(bottom, dy);
    }
    // Moves both sides of an axis, so the width grows by twice dx: (10, 10, 20, 20) with 2 and 3
    // becomes (8, 7, 22, 23). Negative amounts shrink and can push the edges past each other, as
    // nothing is normalised afterwards.
    virtual void Inflate(T const& dx, T const& dy) { Inflate(dx, dy, dx, dy); }
    virtual void Inflate(T const& l, T const& t, T const& r, T const& b)
    {
        left = A::Sub(left, l);
        top = A::Sub(top, t);
        right = A::Add(right, r);
        bottom = A::Add(bottom, b);
    }

    // Tests for coinciding edges only. A reversed rectangle such as (5, 0, 2, 4) is not empty by
    // this test.
    virtual bool IsEmpty() const { return right == left || bottom == top; }

    // The left and top edges always belong to the rectangle; right and bottom only when inclusive.
    virtual bool PtInRect(YPoint<T> const& p, bool inclusive) const
    {
        // For (0, 0, 10, 10) the point (10, 5) is accepted here and refused by the exclusive test
        // below. A reversed rectangle contains no point either way.
        if (inclusive)
            return left <= p.x && p.x <= right && top <= p.y && p.y <= bottom;
        return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
    }
    // Asks whether r lies within this rectangle. In exclusive mode r's right and bottom edges must
    // stay short of this one's, so a rectangle isn't inside itself: its corner (10, 10) fails
    // against an edge of 10.
    virtual bool Inside(YRect const& r, bool inclusive) const
    {
        return PtInRect(r.TopLeft(), inclusive) && PtInRect(r.BottomRight(), inclusive);
    }
    // Rectangles sharing only an edge or a corner intersect.
    virtual bool Intersect(YRect const& r, bool /*flag*/) const
    {
        // Negates the four ways of lying apart, each strict: (0, 0, 10, 10) and (10, 0, 20, 10)
        // intersect because 10 < 10 is false. Both rectangles must be normalised, and the flag has
        // no effect.
        return !(r.right < left || right < r.left || r.bottom < top || bottom < r.top);
    }

    virtual TRect ToTRect(bool round) const
    {
        using YGeometryDetail::ToInt;
        return TRect(ToInt(left, round), ToInt(top, round), ToInt(right, round), ToInt(bottom, round));
    }
    virtual TRectF ToTRectF() const
    {
        return TRectF(static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
                      static_cast<float>(bottom));
    }
    virtual Gdiplus::Rect ToGpRect(bool round) const
    {
        using YGeometryDetail::ToInt;
        // GDI+ takes position and size, not two corners. The width is rounded by itself: with
        // edges 0.4 and 2.6 it is 2.2, giving 2 from position 0, so the right end is 2 where
        // ToTRect gives 3.
        return Gdiplus::Rect(ToInt(left, round), ToInt(top, round), ToInt(Width(), round), ToInt(Height(), round));
    }
    virtual Gdiplus::RectF ToGpRectF() const
    {
        // The size is subtracted in T before the conversion, so an int rectangle far from the
        // origin keeps its exact width: 16777217 to 16777219 is still 2 wide.
        return Gdiplus::RectF(static_cast<float>(left), static_cast<float>(top), static_cast<float>(Width()),
                              static_cast<float>(Height()));
    }

    T left{};
    T top{};
    T right{};
    T bottom{};
};
