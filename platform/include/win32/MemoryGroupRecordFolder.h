// The folders in which the processes of one user keep the records of their memory groups (MemoryGroupRecord).
#pragma once

#include <string>
#include <vector>

namespace platform
{
// A folder in which a record may be kept.
struct MemoryGroupRecordPlace
{
    enum class Kind
    {
        Given,   // named by the caller (tests): used as it is
        Session, // /run/user/UID, used while it is a folder of the user with mode 0700; never made
        Home,    // HOME/.cache/velquin, made with .cache only where a record's worth can be written
        Own,     // root's /run/velquin, or /dev/shm/velquin-UID: made when missing
        Private  // /dev/shm/velquin-UID-NAME, NAME drawn at random: found by its owner and mode, made when missing
    };
    Kind m_Kind = Kind::Given;
    std::string m_Path;
};

// The folders of this user's records, in the order in which a group's record is looked for, and made in the first
// that takes it when it is found in none. They come from the user's id and what is on the machine, never from the
// environment, so that every process of the user finds the same: root's /run/velquin (where /run is a folder, else as
// any user's); another user's /run/user/UID while that is a folder of theirs with mode 0700 (a login session's
// runtime folder), then .cache/velquin under the home the password database gives, then /dev/shm/velquin-UID. The home
// is used only where the mount table (/proc/self/mountinfo) puts it, and every link its path passes, on a local file
// system, nothing in it being called before; where it and .cache are folders of theirs that no one else may write; and
// where .cache/velquin is missing or a folder of theirs with mode 0700. Where anything but a folder of the user with
// mode 0700 stands at /dev/shm/velquin-UID (another user took the name first), the user's folders of /dev/shm named
// velquin-UID-* follow it, found by their owner and mode (only the user, or root, makes such a folder), and one more
// under a name drawn at random, made when none takes the record (and given up, as made by another first, where one made
// meanwhile sorts before it); they are looked for at each call once the process has found one, and at its first. The
// folders are judged once per process and user id, the session folder excepted (looked at each time: a session starts
// and ends while processes run). /run, the home, /dev/shm and the mount table are read under root (tests).
class MemoryGroupRecordFolders
{
public:
    // This user's folders.
    static MemoryGroupRecordFolders Of(std::string const& root);
    // Only the folder given.
    static MemoryGroupRecordFolders Only(std::string const& folder);

    std::vector<MemoryGroupRecordPlace> const& Places() const { return m_Places; }
    // Why the home's folder is not among them when another user holds .cache or .cache/velquin, or a link stands at
    // .cache/velquin, and why /dev/shm/velquin-UID gave way to folders of the user's own; empty otherwise.
    std::string const& PassedOver() const { return m_PassedOver; }

    // Whether a record may be looked for in the place now: for the session folder and the made ones, a folder of this
    // user with mode 0700 stands there, not a link.
    static bool There(MemoryGroupRecordPlace const& place);
    // Makes the record at path (in the place) whole, before any other process can open it: its page allocated and
    // written (a header and free entries), so that none finds it torn and no later write to it needs room, and locked
    // (flock). Made unnamed and then named where the file system and /proc allow, else by its name and removed again
    // when it cannot be made whole. In the home only where a record's worth can be written, .cache and .cache/velquin
    // made (mode 0700) only then and removed again when the record cannot be made, and only where its file system
    // keeps the record's locks as a local one does (judged once per file system); the made folders (/run/velquin,
    // /dev/shm/velquin-UID, the user's own of /dev/shm) made when missing. A made folder is used only when it is a
    // folder of this user with mode 0700, not a link. The open file; -1 with the reason, or without one when another
    // process made it first.
    static int MakeRecord(MemoryGroupRecordPlace const& place, std::string const& path, std::string& refusal);

private:
    std::vector<MemoryGroupRecordPlace> m_Places;
    std::string m_PassedOver;
};
} // namespace platform
