// A view of a folder through bindfs, a FUSE file system that passes every call on to the folder, for the tests of
// what holds on FUSE (testsupport library).
#pragma once

#include <string>
#include <vector>

namespace testsupport
{
// Mounts at point a bindfs view of folder (with bindfs's options), unmounted when the object goes. With
// `ownPidNamespace` its server runs in a PID namespace of its own (a container's or a sandbox's, as unshare --pid makes
// one), where no process outside it has a pid: the holders of the locks it forwards read as process 0 there. Where FUSE
// cannot be mounted here (no /dev/fuse, no permission, no bindfs, no PID namespace), Made() is false and Reason() says
// why.
class BindfsView
{
public:
    BindfsView(std::string const& folder, std::string const& point, std::vector<std::string> const& options = {},
               bool ownPidNamespace = false);
    ~BindfsView();
    BindfsView(BindfsView const&) = delete;
    BindfsView& operator=(BindfsView const&) = delete;

    bool Made() const { return m_Made; }
    std::string const& Reason() const { return m_Reason; }

private:
    // Starts bindfs (its arguments) in a PID namespace of its own and waits until it has mounted the view: 0, or -1.
    int ServeFromAPidNamespace(std::vector<std::string> const& bindfs);

    std::string m_Point;
    bool m_Made = false;
    std::string m_Reason;
    // The first process of the server's PID namespace (its end ends the server) and its input, held open until then.
    int m_Namespace = -1;
    int m_Input = -1;
};
} // namespace testsupport
