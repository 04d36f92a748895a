// Two-component vector of the plane, single precision.
#pragma once

#include "YGfx/YGeometry.h"

#include <cmath>

// Holds an x, y pair with componentwise arithmetic, comparison, length and products, and converts
// it to VCL and GDI+ points through YPoint. The binary operators build new vectors directly, while
// assignment and the compound operators go through the virtual Copy, Add, Sub, Mul and Div, so
// overriding one of those changes the matching operator too. The virtual methods also give each
// object a table pointer, so an array of vectors is not a packed run of coordinates.
template <typename T> class YVector2
{
public:
    YVector2() = default;
    YVector2(T x_, T y_) : x(x_), y(y_) {}
    YVector2(YVector2 const& v) : x(v.x), y(v.y) {}

    virtual YVector2& operator=(YVector2 const& v)
    {
        Copy(v);
        return *this;
    }

    virtual YVector2 operator+(YVector2 const& v) const { return YVector2(x + v.x, y + v.y); }
    virtual YVector2 operator+(T s) const { return YVector2(x + s, y + s); }
    virtual YVector2 operator-(YVector2 const& v) const { return YVector2(x - v.x, y - v.y); }
    virtual YVector2 operator-(T s) const { return YVector2(x - s, y - s); }
    virtual YVector2 operator-() const { return YVector2(-x, -y); }
    virtual YVector2 operator*(YVector2 const& v) const { return YVector2(x * v.x, y * v.y); }
    virtual YVector2 operator*(T s) const { return YVector2(x * s, y * s); }
    virtual YVector2 operator/(YVector2 const& v) const { return YVector2(x / v.x, y / v.y); }
    virtual YVector2 operator/(T s) const { return YVector2(x / s, y / s); }

    virtual YVector2& operator+=(YVector2 const& v)
    {
        Add(v);
        return *this;
    }
    virtual YVector2& operator+=(T s)
    {
        Add(s);
        return *this;
    }
    virtual YVector2& operator-=(YVector2 const& v)
    {
        Sub(v);
        return *this;
    }
    virtual YVector2& operator-=(T s)
    {
        Sub(s);
        return *this;
    }
    virtual YVector2& operator*=(YVector2 const& v)
    {
        Mul(v);
        return *this;
    }
    virtual YVector2& operator*=(T s)
    {
        Mul(s);
        return *this;
    }
    virtual YVector2& operator/=(YVector2 const& v)
    {
        Div(v);
        return *this;
    }
    // The scalar is taken by value, so v /= v.x divides both components by the old x: (2, 4)
    // becomes (1, 2).
    virtual YVector2& operator/=(T s)
    {
        Div(s);
        return *this;
    }

    // Exact comparison without a tolerance; a vector holding a NaN is unequal even to itself.
    virtual bool operator==(YVector2 const& v) const { return x == v.x && y == v.y; }
    virtual bool operator!=(YVector2 const& v) const { return !(*this == v); }
    // x decides unless equal (a NaN counts as differing), then y.
    virtual bool operator<(YVector2 const& v) const
    {
        // (1, 9) comes before (2, 0) on x alone, and (1, 2) before (1, 3) on y. With a NaN in
        // either x the result is false in both directions, so sorted data must hold none.
        if (!(x == v.x))
            return x < v.x;
        return y < v.y;
    }

    virtual void Copy(YVector2 const& v)
    {
        x = v.x;
        y = v.y;
    }
    virtual void Add(YVector2 const& v) { x += v.x, y += v.y; }
    virtual void Add(T s) { x += s, y += s; }
    virtual void Sub(YVector2 const& v) { x -= v.x, y -= v.y; }
    virtual void Sub(T s) { x -= s, y -= s; }
    virtual void Mul(YVector2 const& v) { x *= v.x, y *= v.y; }
    virtual void Mul(T s) { x *= s, y *= s; }
    virtual void Div(YVector2 const& v) { x /= v.x, y /= v.y; }
    virtual void Div(T s) { x /= s, y /= s; }

    virtual bool IsZero() const { return x == 0 && y == 0; }
    // The squares are formed in T, so very large components can overflow to infinity before the
    // root is taken.
    virtual T Length() const { return std::sqrt(x * x + y * y); }
    virtual YVector2 Normalize() const
    {
        T const len = Length();
        // A zero vector has no direction and comes back as zero instead of being divided by zero;
        // (3, 4) has length 5 and gives (0.6, 0.8).
        if (len != 0)
            return YVector2(x / len, y / len);
        return YVector2();
    }
    // Both components carry the same determinant with opposite signs: (1, 0) with (0, 1) gives
    // (-1, 1). The second is the usual signed area x * v.y - y * v.x.
    virtual YVector2 Cross(YVector2 const& v) const { return YVector2(y * v.x - v.y * x, x * v.y - v.x * y); }
    virtual T Dot(YVector2 const& v) const { return x * v.x + y * v.y; }

    virtual TPoint ToTPoint(bool round) const { return YPoint<T>(x, y).ToTPoint(round); }
    virtual TPointF ToTPointF() const { return YPoint<T>(x, y).ToTPointF(); }
    virtual Gdiplus::Point ToGpPoint(bool round) const { return YPoint<T>(x, y).ToGpPoint(round); }
    virtual Gdiplus::PointF ToGpPointF() const { return YPoint<T>(x, y).ToGpPointF(); }

    T x{};
    T y{};
};
