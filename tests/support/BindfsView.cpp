#include "BindfsView.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testsupport
{
namespace
{
// Runs a program found on PATH, its output and errors thrown away: its exit status; -1 when it could not be started,
// -2 when a signal ended it.
int Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int const started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}
} // namespace

BindfsView::BindfsView(std::string const& folder, std::string const& point, std::vector<std::string> const& options,
                       bool ownPidNamespace)
    : m_Point(point)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
    {
        m_Reason = errno == ENOENT ? "no /dev/fuse" : "no permission to open /dev/fuse";
        return;
    }
    // bindfs answers once the view is mounted, its daemon left running.
    std::vector<std::string> args = {"bindfs"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(folder);
    args.push_back(point);
    int const status = ownPidNamespace ? ServeFromAPidNamespace(args) : Run(args);
    if (status == -1)
    {
        m_Reason = ownPidNamespace ? "no PID namespace here (unshare, root)" : "no bindfs on PATH";
        return;
    }
    struct stat seen, under;
    if (status != 0 || ::stat(point.c_str(), &seen) != 0 || ::stat(folder.c_str(), &under) != 0 ||
        seen.st_dev == under.st_dev)
    {
        m_Reason = "bindfs could not mount a view (exit status " + std::to_string(status) + ")";
        return;
    }
    m_Made = true;
}

BindfsView::~BindfsView()
{
    // Root unmounts it itself; another user through fusermount. Its daemon ends once it is unmounted, or with the first
    // process of its PID namespace, which ends once its input does.
    if (m_Made && ::umount2(m_Point.c_str(), 0) != 0 && ::umount2(m_Point.c_str(), MNT_DETACH) != 0 &&
        Run({"fusermount", "-u", "-z", m_Point}) != 0)
        Run({"fusermount3", "-u", "-z", m_Point});
    if (m_Input >= 0)
        ::close(m_Input);
    while (m_Namespace > 0 && ::waitpid(m_Namespace, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}

int BindfsView::ServeFromAPidNamespace(std::vector<std::string> const& bindfs)
{
    // The namespace's first process runs bindfs, says so once it has mounted the view, then waits for its input to end;
    // the daemon bindfs leaves ends with it.
    std::vector<std::string> args = {
        "unshare", "--pid", "--fork", "sh", "-c", "\"$@\" && echo mounted && exec cat >/dev/null", "sh"};
    args.insert(args.end(), bindfs.begin(), bindfs.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(output, O_CLOEXEC) != 0)
    {
        ::close(input[0]);
        ::close(input[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int const started = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    if (started != 0)
    {
        ::close(input[1]);
        ::close(output[0]);
        return -1;
    }
    m_Namespace = pid;
    m_Input = input[1];
    std::string said;
    char c = 0;
    for (ssize_t got = 0; said.find('\n') == std::string::npos && (got = ::read(output[0], &c, 1)) != 0;)
    {
        if (got == 1)
            said += c;
        else if (errno != EINTR)
            break;
    }
    ::close(output[0]);
    return said == "mounted\n" ? 0 : -1;
}
} // namespace testsupport
