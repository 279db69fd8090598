// An axis-aligned range that may also be empty ("null") or unbounded
// ("world"). The state is carried by the x bounds alone, through sentinels
// compared exactly; the y bounds keep whatever they hold.
#pragma once

#include <cassert>
#include <cfloat>

// Neither kind is 0; a value that matches neither makes the constructor build the single point (0,
// 0).
enum RangeKind
{
    nullRange = 1,
    worldRange = 2,
};

template <typename T>
class Range2d
{
public:
    explicit Range2d(int kind = nullRange)
    {
        if (kind == nullRange)
            setNull();
        else if (kind == worldRange)
            setWorld();
        else
            setTo(0, 0, 0, 0);
    }

    // The order is only asserted: with asserts off, an xmax below xmin gives a range that reads as
    // null.
    Range2d(T xmin, T ymin, T xmax, T ymax) : _xmin(xmin), _xmax(xmax), _ymin(ymin), _ymax(ymax)
    {
        assert(xmin <= xmax && ymin <= ymax);
    }

    // A single point, with xmin equal to xmax, is not null.
    bool isNull() const { return _xmax < _xmin; }
    bool isWorld() const { return _xmax == FLT_MAX && _xmin == FLT_MIN; }
    bool isFinite() const { return !isNull() && !isWorld(); }

    void setNull()
    {
        // The y bounds stay as they were, so code that merges ranges must test isNull before it
        // looks at y.
        _xmin = FLT_MAX;
        _xmax = FLT_MIN;
    }

    void setWorld()
    {
        _xmin = FLT_MIN;
        _xmax = FLT_MAX;
    }

    void setTo(T xmin, T ymin, T xmax, T ymax)
    {
        _xmin = xmin;
        _ymin = ymin;
        _xmax = xmax;
        _ymax = ymax;
    }

    void setTo(T x, T y) { setTo(x, y, x, y); }

    bool contains(T x, T y) const
    {
        if (isNull())
            return false;
        if (isWorld())
            return true;
        // Edges count as inside: 0..10 contains both 0 and 10.
        return x >= _xmin && x <= _xmax && y >= _ymin && y <= _ymax;
    }

    void expandTo(T x, T y)
    {
        if (isWorld())
            return;
        // The first point replaces all four bounds, since comparing with the sentinels or leftover
        // y bounds would let them into the result.
        if (isNull()) {
            setTo(x, y);
            return;
        }
        if (x < _xmin)
            _xmin = x;
        if (x > _xmax)
            _xmax = x;
        if (y < _ymin)
            _ymin = y;
        if (y > _ymax)
            _ymax = y;
    }

    void expandToCircle(T x, T y, T radius)
    {
        if (isWorld())
            return;
        // The four extreme points give the circle's bounding box: centre (5, 5) with radius 2,
        // added to a null range, gives the point (3, 5), then x 3..7, then y 3..7.
        expandTo(x - radius, y);
        expandTo(x + radius, y);
        expandTo(x, y - radius);
        expandTo(x, y + radius);
    }

    void expandTo(const Range2d& other)
    {
        // A null operand must be dropped first, or its sentinels and leftover y bounds would reach
        // the comparisons below.
        if (other.isNull())
            return;
        if (isNull()) {
            *this = other;
            return;
        }
        if (isWorld() || other.isWorld()) {
            setWorld();
            return;
        }
        if (other._xmin < _xmin)
            _xmin = other._xmin;
        if (other._xmax > _xmax)
            _xmax = other._xmax;
        if (other._ymin < _ymin)
            _ymin = other._ymin;
        if (other._ymax > _ymax)
            _ymax = other._ymax;
    }

    T width() const
    {
        assert(!isWorld());
        // A single point also has width 0, so only isNull tells the two apart.
        return isNull() ? 0 : _xmax - _xmin;
    }

    T height() const
    {
        assert(!isWorld());
        return isNull() ? 0 : _ymax - _ymin;
    }

    void shiftX(T d)
    {
        // The world state is recognised by exact equality, so its bounds must not be moved.
        if (!isFinite())
            return;
        _xmin += d;
        _xmax += d;
    }

    void shiftY(T d)
    {
        if (!isFinite())
            return;
        _ymin += d;
        _ymax += d;
    }

    void scale(float xfactor, float yfactor)
    {
        // A negative factor would swap the order of the bounds.
        assert(xfactor >= 0 && yfactor >= 0);
        if (!isFinite())
            return;
        // A zero factor on either axis empties the whole range; it does not flatten it to a line.
        if (xfactor == 0 || yfactor == 0) {
            setNull();
            return;
        }
        // Scaling is about the origin, not the range's own corner: 2..4 by 0.5 gives 1..2.
        if (xfactor != 1) {
            _xmin = scaleMin(_xmin, xfactor);
            _xmax = scaleMax(_xmax, xfactor);
        }
        if (yfactor != 1) {
            _ymin = scaleMin(_ymin, yfactor);
            _ymax = scaleMax(_ymax, yfactor);
        }
    }

    void scaleX(float factor) { scale(factor, 1); }
    void scaleY(float factor) { scale(1, factor); }

    T getMinX() const { return _xmin; }
    T getMaxX() const { return _xmax; }
    T getMinY() const { return _ymin; }
    T getMaxY() const { return _ymax; }

    static T scaleMin(T bound, float factor) { return bound * factor; }
    static T scaleMax(T bound, float factor) { return bound * factor; }

private:
    T _xmin;
    T _xmax;
    // The y bounds need defaults because setNull and setWorld, which the constructor may call, set
    // x alone.
    T _ymin = 0;
    T _ymax = 0;
};
