// Version of this build, from the project definition.
#pragma once

struct YProjectVersion
{
    static constexpr unsigned Parts = 4;
    static const unsigned Number[Parts];
    static const char* const Text;
};
