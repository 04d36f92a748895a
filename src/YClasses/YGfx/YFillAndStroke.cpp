/*
 * Compares, copies and owns the brushes that paint fills and strokes. For the less-than order,
 * CompareClasses settles pairs of different classes, while pairs of one class go on to their
 * members, gradients ending in the shared GradientLessThan. SetBrush on a fill or stroke goes
 * through SetOwnedBrush, which stores a copy made by CloneBrush and keeps m_BrushType in step with
 * it. IsEmpty tells a painter whether there is anything to draw.
 */
#include "YGfx/YFillAndStroke.h"

#include "exceptions/YException.h"

#include <memory>
#include <typeinfo>

namespace
{
// Red, green, blue, alpha as one number: the channel-by-channel order.
std::uint32_t ColorKey(YColor const& c)
{
    // Red takes the top byte and so weighs most in comparisons: 0x12, 0x34, 0x56 and alpha 0x78
    // give 0x12345678. Casting before the shift keeps the shift by 24 in unsigned arithmetic.
    return (static_cast<std::uint32_t>(c.m_Red) << 24) | (static_cast<std::uint32_t>(c.m_Green) << 16) |
           (static_cast<std::uint32_t>(c.m_Blue) << 8) | c.m_Alpha;
}

bool ColorsDiffer(YColor const& a, YColor const& b)
{
    return ColorKey(a) != ColorKey(b);
}

// Rank of a brush class for ordering brushes of different classes: the brush type, then the rest.
int ClassRank(YBrush const* b)
{
    // Linear and radial brushes derive from YGradientBrush, so they must be tested before it;
    // otherwise both would rank as 3. Null fails every cast and ends at 4.
    if (dynamic_cast<YSolidBrush const*>(b) != nullptr)
        return Y_BRUSH_SOLID;
    if (dynamic_cast<YLinearGradientBrush const*>(b) != nullptr)
        return Y_BRUSH_LINEAR_GRADIENT;
    if (dynamic_cast<YRadialGradientBrush const*>(b) != nullptr)
        return Y_BRUSH_RADIAL_GRADIENT;
    if (dynamic_cast<YGradientBrush const*>(b) != nullptr)
        return 3;
    return 4;
}

// First of the value pairs that differs decides (a NaN differs and gives false).
bool FloatsLessThan(float const* a, float const* b, int count, bool& decided)
{
    for (int i = 0; i < count; ++i)
        if (!(a[i] == b[i]))
        {
            decided = true;
            return a[i] < b[i];
        }
    decided = false;
    return false;
}

template <typename Owner> void SetOwnedBrush(Owner& owner, YBrush const* pBrush)
{
    // The copy is made before the old brush goes, so the given brush may be the owner's own.
    std::int32_t type = Y_BRUSH_SOLID;
    // If cloning throws, the owner still has its old brush and type.
    std::unique_ptr<YBrush> copy(YFillAndStroke::CloneBrush(pBrush, type));
    delete owner.m_pBrush;
    owner.m_pBrush = copy.release();
    owner.m_BrushType = type;
}
} // namespace

// Matching is by dynamic_cast, so an object of a further derived class is copied as the brush
// class it matches, without its extra members. The caller owns the result, and brushType is set to
// fit the copy, not the source.
YBrush* YFillAndStroke::CloneBrush(YBrush const* pBrush, std::int32_t& brushType)
{
    if (auto const* s = dynamic_cast<YSolidBrush const*>(pBrush))
    {
        auto b = std::make_unique<YSolidBrush>();
        b->m_Color = s->m_Color;
        brushType = Y_BRUSH_SOLID;
        return b.release();
    }
    if (auto const* l = dynamic_cast<YLinearGradientBrush const*>(pBrush))
    {
        // The unique_ptr frees the unfinished copy if copying the stops throws.
        auto b = std::make_unique<YLinearGradientBrush>();
        b->m_Stops = l->m_Stops;
        b->m_Transform = l->m_Transform;
        b->m_Value1 = l->m_Value1;
        b->m_Value2 = l->m_Value2;
        b->m_Vector.m_Start = l->m_Vector.m_Start;
        b->m_Vector.m_End = l->m_Vector.m_End;
        brushType = Y_BRUSH_LINEAR_GRADIENT;
        return b.release();
    }
    if (auto const* r = dynamic_cast<YRadialGradientBrush const*>(pBrush))
    {
        auto b = std::make_unique<YRadialGradientBrush>();
        b->m_Stops = r->m_Stops;
        b->m_Transform = r->m_Transform;
        b->m_Value1 = r->m_Value1;
        b->m_Value2 = r->m_Value2;
        b->m_Point1 = r->m_Point1;
        b->m_Point2 = r->m_Point2;
        b->m_Radius = r->m_Radius;
        b->m_Size2 = r->m_Size2;
        brushType = Y_BRUSH_RADIAL_GRADIENT;
        return b.release();
    }
    brushType = Y_BRUSH_SOLID;
    return new YSolidBrush();
}

// ---- brushes ----
bool YBrush::CompareClasses(YBrush const* pSource, bool& result) const
{
    // For the same exact class, result is left alone and the caller goes on to compare members.
    // This is also what makes the callers' static_cast of pSource valid.
    if (typeid(*this) == typeid(*pSource))
        return false;
    int const a = ClassRank(this), b = ClassRank(pSource);
    // Different classes of equal rank fall back on type_info::before, whose order holds within one
    // run of the program but may change between runs.
    result = a != b ? a < b : typeid(*this).before(typeid(*pSource));
    return true;
}

bool YSolidBrush::IsEmpty() const
{
    // Empty means that all four channels are 0. Opaque black has the key 0x000000FF and fully
    // transparent red 0xFF000000, so neither is empty.
    return ColorKey(m_Color) == 0;
}

bool YSolidBrush::CompareLessThan(YBrush const* pSource) const
{
    Y_ASSERT(pSource);
    bool result = false;
    if (CompareClasses(pSource, result))
        return result;
    return ColorKey(m_Color) < ColorKey(static_cast<YSolidBrush const*>(pSource)->m_Color);
}

bool YGradientStop::operator!=(YGradientStop const& o) const
{
    if (ColorsDiffer(m_Color, o.m_Color))
        return true;
    if (!(m_Value == o.m_Value))
        return true;
    return m_Point != o.m_Point;
}

// Goes through the same members as operator!=, so GradientLessThan can find the first differing
// stop with one operator and order it with the other. A NaN in m_Value counts as a difference but
// gives false here.
bool YGradientStop::operator<(YGradientStop const& o) const
{
    if (ColorsDiffer(m_Color, o.m_Color))
        return ColorKey(m_Color) < ColorKey(o.m_Color);
    if (!(m_Value == o.m_Value))
        return m_Value < o.m_Value;
    if (!(m_Point.x == o.m_Point.x))
        return m_Point.x < o.m_Point.x;
    return m_Point.y < o.m_Point.y;
}

bool YGradientBrush::IsEmpty() const
{
    return m_Stops.empty();
}

// The first member that differs decides. With equal values and transforms, a brush with 2 stops
// comes before one with 3 whatever their colours; stops are compared pairwise only when the counts
// match, which keeps the index valid for both lists.
bool YGradientBrush::GradientLessThan(YGradientBrush const& o) const
{
    if (m_Value1 != o.m_Value1)
        return m_Value1 < o.m_Value1;
    if (m_Value2 != o.m_Value2)
        return m_Value2 < o.m_Value2;
    if (m_Transform != o.m_Transform)
        return m_Transform < o.m_Transform;
    if (m_Stops.size() != o.m_Stops.size())
        return m_Stops.size() < o.m_Stops.size();
    for (std::size_t i = 0; i < m_Stops.size(); ++i)
        if (m_Stops[i] != o.m_Stops[i])
            return m_Stops[i] < o.m_Stops[i];
    return false;
}

bool YGradientBrush::CompareLessThan(YBrush const* pSource) const
{
    Y_ASSERT(pSource);
    bool result = false;
    if (CompareClasses(pSource, result))
        return result;
    return GradientLessThan(*static_cast<YGradientBrush const*>(pSource));
}

bool YLinearGradientVector::operator==(YLinearGradientVector const& o) const
{
    return m_Start == o.m_Start && m_End == o.m_End;
}

bool YLinearGradientVector::operator!=(YLinearGradientVector const& o) const
{
    return m_Start != o.m_Start || m_End != o.m_End;
}

bool YLinearGradientVector::IsEmpty() const
{
    return m_Start == m_End;
}

float YLinearGradientVector::GetWidth() const
{
    // The result is signed: start x 10 and end x 4 give -6.
    return m_End.x - m_Start.x;
}

float YLinearGradientVector::GetHeight() const
{
    return m_End.y - m_Start.y;
}

bool YLinearGradientVector::CompareLessThan(YLinearGradientVector const& o) const
{
    if (m_Start != o.m_Start)
        return m_Start < o.m_Start;
    if (m_End != o.m_End)
        return m_End < o.m_End;
    return false;
}

bool YLinearGradientBrush::IsEmpty() const
{
    // With start equal to end the gradient has no direction to run in, so it counts as empty even
    // when it has stops.
    return m_Vector.m_Start == m_Vector.m_End || m_Stops.empty();
}

bool YLinearGradientBrush::CompareLessThan(YBrush const* pSource) const
{
    Y_ASSERT(pSource);
    bool result = false;
    if (CompareClasses(pSource, result))
        return result;
    auto const& o = *static_cast<YLinearGradientBrush const*>(pSource);
    // The vector outranks the shared gradient members, which are compared only when both vectors
    // are equal.
    if (m_Vector != o.m_Vector)
        return m_Vector.CompareLessThan(o.m_Vector);
    return GradientLessThan(o);
}

bool YRadialGradientBrush::IsEmpty() const
{
    // Both radii must be 0: a radius of 5 by 0 with at least one stop is not empty.
    return (m_Radius.width == 0.0f && m_Radius.height == 0.0f) || m_Stops.empty();
}

bool YRadialGradientBrush::CompareLessThan(YBrush const* pSource) const
{
    Y_ASSERT(pSource);
    bool result = false;
    if (CompareClasses(pSource, result))
        return result;
    auto const& o = *static_cast<YRadialGradientBrush const*>(pSource);
    // Both arrays list the members in the same order, and that order is their weight: first point,
    // radius, second point. The decided flag tells a real "not less" from six equal pairs, and
    // only the latter goes on to GradientLessThan.
    float const a[6] = {m_Point1.x, m_Point1.y, m_Radius.width, m_Radius.height, m_Point2.x, m_Point2.y};
    float const b[6] = {o.m_Point1.x, o.m_Point1.y, o.m_Radius.width, o.m_Radius.height, o.m_Point2.x, o.m_Point2.y};
    bool decided = false;
    bool const less = FloatsLessThan(a, b, 6, decided);
    if (decided)
        return less;
    return GradientLessThan(o);
}

// ---- fill ----
YFill::YFill() : m_pBrush(new YSolidBrush()) {}

YFill::~YFill()
{
    ClearMemory();
}

std::int32_t YFill::GetBrushType() const
{
    return m_BrushType;
}

YBrush* YFill::GetBrush() const
{
    // The fill keeps ownership; the next SetBrush or ClearMemory deletes the object behind this
    // pointer.
    return m_pBrush;
}

void YFill::SetBrush(YBrush const* pBrush)
{
    SetOwnedBrush(*this, pBrush);
}

bool YFill::IsEmpty() const
{
    return m_pBrush == nullptr || m_pBrush->IsEmpty();
}

void YFill::ClearMemory()
{
    // Nulling the pointer lets the destructor or a later SetBrush delete it again without harm.
    // m_BrushType keeps its old value, and IsEmpty gives true until a new brush is set.
    delete m_pBrush;
    m_pBrush = nullptr;
}

// ---- stroke ----
YStroke::YStroke() : m_pBrush(new YSolidBrush()) {}

YStroke::~YStroke()
{
    ClearMemory();
}

std::int32_t YStroke::GetBrushType() const
{
    return m_BrushType;
}

YBrush* YStroke::GetBrush() const
{
    return m_pBrush;
}

void YStroke::SetBrush(YBrush const* pBrush)
{
    SetOwnedBrush(*this, pBrush);
}

bool YStroke::IsEmpty() const
{
    if (m_Width == 0.0)
        return true;
    return m_pBrush == nullptr || m_pBrush->IsEmpty();
}

void YStroke::ClearMemory()
{
    // As with the fill, the stroke stays usable afterwards: it counts as empty, and SetBrush gives
    // it a brush again.
    delete m_pBrush;
    m_pBrush = nullptr;
}
