// A view of a folder through bindfs, a FUSE file system that passes every call on to the folder, for the tests of
// what holds on FUSE (testsupport library).
#pragma once

#include <string>
#include <vector>

namespace testsupport
{
// Mounts at point a bindfs view of folder (with bindfs's options), unmounted when the object goes. Where FUSE cannot be
// mounted here (no /dev/fuse, no permission, no bindfs), Made() is false and Reason() says why.
class BindfsView
{
public:
    BindfsView(std::string const& folder, std::string const& point, std::vector<std::string> const& options = {});
    ~BindfsView();
    BindfsView(BindfsView const&) = delete;
    BindfsView& operator=(BindfsView const&) = delete;

    bool Made() const { return m_Made; }
    std::string const& Reason() const { return m_Reason; }

private:
    std::string m_Point;
    bool m_Made = false;
    std::string m_Reason;
};
} // namespace testsupport
