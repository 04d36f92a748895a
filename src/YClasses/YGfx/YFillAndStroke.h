// Paint model: solid and gradient brushes, and the fill and stroke that each own one brush.
#pragma once

#include "YGfx/YColor.h"
#include "YGfx/YGeometry.h"
#include "YGfx/YMatrix3x3.h"
#include "YGfx/YVector2.h"

#include <cstdint>
#include <vector>

class YBrush
{
public:
    virtual ~YBrush() = default;
    virtual bool IsEmpty() const = 0;
    // Brushes of one class order by their members; brushes of different classes order by brush type.
    virtual bool CompareLessThan(YBrush const* pSource) const = 0;

protected:
    // True (and result set) when pSource is of another class than this brush.
    bool CompareClasses(YBrush const* pSource, bool& result) const;
};

class YSolidBrush : public YBrush
{
public:
    ~YSolidBrush() override = default;
    bool IsEmpty() const override;
    bool CompareLessThan(YBrush const* pSource) const override;

    YColor m_Color; // opaque black
};

class YGradientStop
{
public:
    virtual ~YGradientStop() = default;
    virtual bool operator!=(YGradientStop const& o) const;
    virtual bool operator<(YGradientStop const& o) const;

    YColor m_Color;
    YPoint<float> m_Point;
    float m_Value = 0.0f;
};

class YGradientBrush : public YBrush
{
public:
    ~YGradientBrush() override = default;
    bool IsEmpty() const override;
    bool CompareLessThan(YBrush const* pSource) const override;

    std::vector<YGradientStop> m_Stops;
    YMatrix3x3<float> m_Transform;
    std::int32_t m_Value1 = 0;
    std::int32_t m_Value2 = 4;

protected:
    bool GradientLessThan(YGradientBrush const& o) const;
};

class YLinearGradientVector
{
public:
    virtual ~YLinearGradientVector() = default;
    virtual bool operator==(YLinearGradientVector const& o) const;
    virtual bool operator!=(YLinearGradientVector const& o) const;
    virtual bool IsEmpty() const;
    virtual float GetWidth() const;
    virtual float GetHeight() const;
    virtual bool CompareLessThan(YLinearGradientVector const& o) const;

    YVector2<float> m_Start;
    YVector2<float> m_End;
};

class YLinearGradientBrush : public YGradientBrush
{
public:
    ~YLinearGradientBrush() override = default;
    bool IsEmpty() const override;
    bool CompareLessThan(YBrush const* pSource) const override;

    YLinearGradientVector m_Vector;
};

class YRadialGradientBrush : public YGradientBrush
{
public:
    ~YRadialGradientBrush() override = default;
    bool IsEmpty() const override;
    bool CompareLessThan(YBrush const* pSource) const override;

    YPoint<float> m_Point1;
    YPoint<float> m_Point2;
    YSize<float> m_Radius;            // empty while both values are 0
    YSize<float> m_Size2{1.0f, 1.0f}; // copied, never compared
};

// Brush types held by fills and strokes.
enum : std::int32_t
{
    Y_BRUSH_SOLID = 0,
    Y_BRUSH_LINEAR_GRADIENT = 1,
    Y_BRUSH_RADIAL_GRADIENT = 2,
};

class YFill
{
public:
    YFill();
    virtual ~YFill();
    YFill(YFill const&) = delete;
    YFill& operator=(YFill const&) = delete;

    virtual std::int32_t GetBrushType() const;
    virtual YBrush* GetBrush() const;
    // Owns a copy of the brush (opaque black for null or an unknown class); the given brush may be our own.
    virtual void SetBrush(YBrush const* pBrush);
    virtual bool IsEmpty() const;
    void ClearMemory();

    std::int32_t m_BrushType = Y_BRUSH_SOLID;
    YBrush* m_pBrush = nullptr;
};

class YStroke
{
public:
    YStroke();
    virtual ~YStroke();
    YStroke(YStroke const&) = delete;
    YStroke& operator=(YStroke const&) = delete;

    virtual std::int32_t GetBrushType() const;
    virtual YBrush* GetBrush() const;
    virtual void SetBrush(YBrush const* pBrush);
    // Empty when the width is 0, there is no brush or the brush is empty.
    virtual bool IsEmpty() const;
    void ClearMemory();

    std::int32_t m_Value1 = 0;
    std::int32_t m_Value2 = 0;
    std::int32_t m_Value3 = 0;
    std::vector<double> m_Values;
    std::uint64_t m_Value8 = 0;
    double m_Width = 0.0;
    YMatrix3x3<float> m_Transform;
    std::int32_t m_BrushType = Y_BRUSH_SOLID;
    YBrush* m_pBrush = nullptr;
};

namespace YFillAndStroke
{
// A new copy of the brush by its class, and its brush type; null or another class gives opaque black (type 0).
YBrush* CloneBrush(YBrush const* pBrush, std::int32_t& brushType);
} // namespace YFillAndStroke
