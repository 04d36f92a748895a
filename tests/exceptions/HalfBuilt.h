// A base class whose constructor calls its own pure virtual function through the virtual table as it stands then.
// The class has external linkage and its constructor is compiled in HalfBuilt.cpp alone: there the compiler neither
// sees the object's type nor knows every class derived from this one, so it cannot turn the call into a direct call of
// an override it happens to see, and the call reaches the runtime's pure virtual hook at every optimisation level.
#pragma once

class IHalfBuilt
{
public:
    IHalfBuilt();
    virtual ~IHalfBuilt();
    virtual void Hook() = 0;
};
