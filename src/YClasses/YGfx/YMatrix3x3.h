// 3x3 matrix for affine transforms of the plane. Points are row vectors multiplied from the left:
// (x, y) maps to (x*m00 + y*m10 + m20, x*m01 + y*m11 + m21).
#pragma once

#include "YGfx/YVector2.h"
#include "gdiplus/GdiplusTypes.h"

#include <cmath>
#include <cstring>

// Holds nine elements and builds up an affine map by putting each new step ahead of the steps
// already held, so the step added last acts on a point first. Translate, Rotate, RotateCenter and
// Scale change the object and return a copy of it: in a.Translate(v).Scale(w) the scale reaches
// only the copy, so successive steps need separate calls on the object. Transform and ToGpMatrix
// read just the first two columns, which assumes the third stays 0, 0, 1.
template <typename T> class YMatrix3x3
{
public:
    YMatrix3x3() { SetIdentity(); }
    YMatrix3x3(YMatrix3x3 const& o) { Copy(o); }
    virtual ~YMatrix3x3() = default;

    virtual YMatrix3x3& operator=(YMatrix3x3 const& o)
    {
        Copy(o);
        return *this;
    }
    virtual bool operator==(YMatrix3x3 const& o) const { return IsEqual(o); }
    virtual bool operator!=(YMatrix3x3 const& o) const { return !IsEqual(o); }
    // Byte order of the stored elements, not a numeric order.
    virtual bool operator<(YMatrix3x3 const& o) const { return std::memcmp(m, o.m, sizeof(m)) < 0; }

    virtual void Copy(YMatrix3x3 const& o)
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = o.m[r][c];
    }
    virtual void SetIdentity()
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                m[r][c] = r == c ? T(1) : T(0);
    }
    // Exact comparison without tolerance: a NaN element makes a matrix unequal even to itself,
    // while 0.0 equals -0.0 although operator< tells their bytes apart.
    virtual bool IsEqual(YMatrix3x3 const& o) const
    {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (!(m[r][c] == o.m[r][c]))
                    return false;
        return true;
    }
    virtual bool IsIdentity() const { return IsEqual(YMatrix3x3()); }

    // this x other: this transform first, then other.
    virtual YMatrix3x3 Multiply(YMatrix3x3 const& o) const
    {
        YMatrix3x3 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }

    // Each step below goes before the steps already held.
    virtual YMatrix3x3 Translate(YVector2<T> const& v)
    {
        // Row 2 takes the offset mapped through the held linear part; after a scale by 2,
        // translating by 5 adds 10.
        m[2][0] += m[0][0] * v.x + m[1][0] * v.y;
        m[2][1] += m[0][1] * v.x + m[1][1] * v.y;
        return *this;
    }
    virtual YMatrix3x3 Rotate(T angle, YVector2<T> const& v)
    {
        T const c = std::cos(angle);
        T const s = std::sin(angle);
        YMatrix3x3 r;
        // Scales by v first, then rotates by the angle in radians.
        r.m[0][0] = c * v.x;
        r.m[0][1] = s * v.x;
        r.m[1][0] = -s * v.y;
        r.m[1][1] = c * v.y;
        *this = r.Multiply(*this);
        return *this;
    }
    virtual YMatrix3x3 RotateCenter(T angle, YVector2<T> const& centre)
    {
        T const c = std::cos(angle);
        T const s = std::sin(angle);
        YMatrix3x3 r;
        r.m[0][0] = c;
        r.m[0][1] = s;
        r.m[1][0] = -s;
        r.m[1][1] = c;
        // The offset keeps the centre fixed: a quarter turn about (1, 0) gives offset (1, -1), so
        // (2, 0) lands on (1, 1).
        r.m[2][0] = centre.x - centre.x * c + centre.y * s;
        r.m[2][1] = centre.y - centre.x * s - centre.y * c;
        *this = r.Multiply(*this);
        return *this;
    }
    virtual YMatrix3x3 Scale(YVector2<T> const& v)
    {
        // Row 2 stays as it is because the held translation applies after the scaling.
        for (int c = 0; c < 3; ++c)
        {
            m[0][c] *= v.x;
            m[1][c] *= v.y;
        }
        return *this;
    }
    virtual YVector2<T> Transform(YVector2<T> const& v) const
    {
        return YVector2<T>(v.x * m[0][0] + v.y * m[1][0] + m[2][0], v.x * m[0][1] + v.y * m[1][1] + m[2][1]);
    }
    virtual void ToGpMatrix(Gdiplus::Matrix& out) const
    {
        out.SetElements(m[0][0], m[0][1], m[1][0], m[1][1], m[2][0], m[2][1]);
    }

    T m[3][3];
};
