// Runs a check under the default "C" locale and again under "C.UTF-8", then restores the locale.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <string>

template <class F> void UnderBothLocales(F check)
{
    check();
    std::string const saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    {
        SCOPED_TRACE("C.UTF-8");
        check();
    }
    std::setlocale(LC_ALL, saved.c_str());
}
