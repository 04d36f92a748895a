// Creates the box object that reads a given four-character type.
#pragma once

#include <memory>
#include <string>

class YQT_Atom;

class YQT_Atom_Factory
{
public:
    // The single instance, created on the first call (safe from any thread).
    static YQT_Atom_Factory* Get();

    // A new, empty box for the type; unlisted types become unknown boxes that keep their payload
    // when keepUnknown is set and skip it otherwise. The caller owns the box.
    YQT_Atom* CreateAtom(std::string const& type, bool keepUnknown) const;

private:
    YQT_Atom_Factory() = default;
    static std::unique_ptr<YQT_Atom_Factory> m_pInstance;
};
