// Rectangle and point value templates (left/top inclusive, right/bottom exclusive).
#pragma once

#include <utility>

template <typename T> class YPoint
{
public:
    YPoint() = default;
    YPoint(T x_, T y_) : x(x_), y(y_) {}
    virtual ~YPoint() = default;
    YPoint(YPoint const&) = default;
    YPoint& operator=(YPoint const&) = default;

    virtual bool operator==(YPoint const& p) const { return x == p.x && y == p.y; }
    virtual bool operator!=(YPoint const& p) const { return !(*this == p); }

    T x{};
    T y{};
};

template <typename T> class YRect
{
public:
    YRect() = default;
    YRect(T left_, T top_, T right_, T bottom_) : left(left_), top(top_), right(right_), bottom(bottom_) {}
    virtual ~YRect() = default;
    YRect(YRect const&) = default;
    YRect& operator=(YRect const&) = default;

    virtual bool operator==(YRect const& r) const
    {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    virtual bool operator!=(YRect const& r) const { return !(*this == r); }

    virtual YPoint<T> TopLeft() const { return YPoint<T>(left, top); }
    virtual YPoint<T> BottomRight() const { return YPoint<T>(right, bottom); }
    virtual T Width() const { return right - left; }
    virtual T Height() const { return bottom - top; }

    // Orders the edges so that left <= right and top <= bottom.
    virtual void Normalize()
    {
        if (left > right)
            std::swap(left, right);
        if (top > bottom)
            std::swap(top, bottom);
    }

    virtual bool IsEmpty() const { return right == left || bottom == top; }

    T left{};
    T top{};
    T right{};
    T bottom{};
};
