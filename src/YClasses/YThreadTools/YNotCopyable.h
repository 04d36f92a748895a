// Base of classes that must not be copied or assigned.
#pragma once

class YNotCopyable
{
public:
    YNotCopyable() = default;
    virtual ~YNotCopyable() = default;
    YNotCopyable(YNotCopyable const&) = delete;
    YNotCopyable& operator=(YNotCopyable const&) = delete;
};
