#include "HalfBuilt.h"

IHalfBuilt::IHalfBuilt()
{
    // Read back through a volatile pointer: the compiler cannot tell the object is the one being built.
    IHalfBuilt* volatile self = this;
    self->Hook();
}

IHalfBuilt::~IHalfBuilt() = default;
