// Runs a callable and reports the box-reader or buffer exception it throws.
#pragma once

#include "YBuffer/YBuffer.h"
#include "YMedia/YQT/YQT_Exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Catch runs a callable and flattens whatever box-reader, buffer or other YException it throws
// into one Thrown value, so a test can check kind, code and details side by side. When nothing is
// thrown, the defaults stay and kind is None.
struct Thrown
{
    enum Kind
    {
        None,
        Box,
        Buffer,
        Other
    } kind = None;
    int code = 0;
    std::string message;
    // Filled from Offset() or GetOffset(), yet not always a position: for an invalid child index
    // it holds the refused index.
    std::uint64_t data = 0;
    std::string atomID;
    std::string function;
};

template <class F> Thrown Catch(F&& f)
{
    Thrown t;
    try
    {
        f();
    }
    catch (YQT_Exception const& e)
    {
        t.kind = Thrown::Box;
        t.code = e.Code();
        t.message = e.Message();
        t.data = e.Offset();
        t.atomID = e.AtomID();
        t.function = e.Function();
    }
    catch (YBuffer::IException const& e)
    {
        t.kind = Thrown::Buffer;
        t.code = e.Code();
        t.message = e.Message();
        t.data = e.GetOffset();
        t.function = e.Function();
    }
    catch (YException const& e)
    {
        // Takes a YException that neither handler above matched; any other type passes through to
        // the caller.
        t.kind = Thrown::Other;
        t.code = e.Code();
        t.message = e.Message();
        t.function = e.Function();
    }
    return t;
}

inline int Code(YQT_Error error)
{
    return static_cast<int>(error);
}
