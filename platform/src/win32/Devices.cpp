/*
 * Answers Win32 storage-device, Setup API and volume calls from sysfs, the mount table and
 * symbolic links. SetupDiGetClassDevsA rescans the tree, interns what it finds as Nodes under
 * lasting DEVINST numbers and returns a set of those numbers, which the property, path and parent
 * calls look up again. OpenDeviceOrFolder makes the handles that DeviceIoControl serves: a block
 * name for storage queries, or a path whose reparse point is a symlink on disk. Calls that need
 * the mount table read it anew each time. A scan takes g_RootLock while g_NodeLock is held, so the
 * two must never be taken the other way round.
 */
#include "win32/Devices.h"

#include "MountInfo.h"

#include "core/Utf.h"

#include "win32/ErrnoMap.h"
#include "win32/ForkSafety.h"
#include "win32/File.h"
#include "win32/FileSystem.h"
#include "win32/PathEdge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace
{
constexpr DWORD kErrorInvalidData = 13;
constexpr DWORD kErrorDirNotRoot = 144;
// Sysfs attributes are small; nothing larger is read.
constexpr std::size_t kMaxAttribute = 4096;
// Longest text a storage descriptor carries per field.
constexpr std::size_t kMaxDescriptorText = 255;

std::mutex g_RootLock;
std::string g_SysRoot = "/sys";
std::string g_MountInfo = "/proc/self/mountinfo";
platform::ForkSafeLock const g_RootFork(platform::ForkRank::DeviceRoot, g_RootLock);

// Answers a copy made under the lock, so a caller keeps a steady root even if SetDeviceTreeRoots
// replaces it meanwhile. Two calls in one operation may still see different roots.
std::string SysRoot()
{
    std::lock_guard<std::mutex> lock(g_RootLock);
    return g_SysRoot;
}

std::string MountInfoPath()
{
    std::lock_guard<std::mutex> lock(g_RootLock);
    return g_MountInfo;
}

// A small file's text without trailing blanks; empty when unreadable.
std::string ReadAttribute(std::string const& path)
{
    // O_NONBLOCK keeps the open from waiting if the path turns out to be a FIFO, and O_NOCTTY
    // keeps a terminal from becoming the controlling one.
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    char buffer[kMaxAttribute];
    ssize_t const n = ::read(fd, buffer, sizeof(buffer));
    ::close(fd);
    if (n <= 0)
        return {};
    std::string text(buffer, static_cast<std::size_t>(n));
    // The text ends at the first NUL byte. Then trailing blanks and control characters go, which
    // takes off the newline sysfs adds, and leading spaces go too: "  Disk 1 \n" becomes "Disk 1".
    text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.pop_back();
    while (!text.empty() && text.front() == ' ')
        text.erase(text.begin());
    return text;
}

bool Exists(std::string const& path)
{
    // lstat does not follow links, so a dangling symlink counts as existing.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The path with all links resolved, or empty when any part of it is missing. Callers use the empty
// answer as their test for a missing device.
std::string RealPath(std::string const& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string BaseName(std::string const& path)
{
    std::size_t const slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".". The root is its own
// parent, so loops that climb with this need a stop of their own.
std::string ParentOf(std::string const& path)
{
    std::size_t const slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> ListFolder(std::string const& path)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir))
    {
        std::string const name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order; sorting makes scans, and with them set indexes and newly given
    // DEVINST numbers, repeatable for the same tree.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return text;
}

// Vendor and model texts in instance ids: blanks become '_', as Windows writes them.
std::string IdText(std::string text)
{
    for (char& c : text)
    {
        // The backslash is replaced as well, since it separates the parts of an instance id and
        // would add a false part.
        if (c == ' ' || c == '\\' || static_cast<unsigned char>(c) < ' ')
            c = '_';
    }
    return text;
}

// Major and minor of a "M:m" text; false when it is none.
bool ParseDev(std::string const& text, unsigned& major, unsigned& minor)
{
    // Text after the two numbers is ignored, and on false major may already have been written.
    return std::sscanf(text.c_str(), "%u:%u", &major, &minor) == 2;
}

// ---- Block devices ----
struct Block
{
    std::string m_Name;    // kernel name (sdb1)
    std::string m_Disk;    // the whole disk's name (sdb)
    std::string m_SysPath; // sysroot/block/sdb[/sdb1]
    unsigned m_DiskMajor = 0;
    unsigned m_DiskMinor = 0;
    unsigned m_Major = 0;
    unsigned m_Minor = 0;
    DWORD m_Partition = 0;
};

// Finds a block device by kernel name, as a whole disk first and then as a partition folder inside
// each disk. On false the block may be partly filled, so its fields count only after true.
bool FindBlock(std::string const& name, Block& block)
{
    // The name is joined into a sysfs path, so a separator or a dot name would lead out of the
    // block folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return false;
    std::string const root = SysRoot() + "/block";
    auto const fill = [&](std::string const& disk, std::string const& path) {
        block.m_Name = name;
        block.m_Disk = disk;
        block.m_SysPath = path;
        // Both device numbers must parse. For a whole disk the two paths are the same and the same
        // file is read twice.
        if (!ParseDev(ReadAttribute(root + "/" + disk + "/dev"), block.m_DiskMajor, block.m_DiskMinor) ||
            !ParseDev(ReadAttribute(path + "/dev"), block.m_Major, block.m_Minor))
            return false;
        block.m_Partition =
            disk == name ? 0
                         : static_cast<DWORD>(std::strtoul(ReadAttribute(path + "/partition").c_str(), nullptr, 10));
        return true;
    };
    if (Exists(root + "/" + name + "/dev"))
        return fill(name, root + "/" + name);
    for (std::string const& disk : ListFolder(root))
    {
        std::string const path = root + "/" + disk + "/" + name;
        // A disk folder also holds folders such as queue or holders; only a partition's folder has
        // a "partition" attribute.
        if (Exists(path + "/partition"))
            return fill(disk, path);
    }
    return false;
}

// The reverse lookup, from a mount's device numbers to its disk or partition. The block is written
// only on success. File systems with an anonymous device number (major 0), such as tmpfs, match
// nothing here.
bool FindBlockByDev(unsigned major, unsigned minor, Block& block)
{
    std::string const root = SysRoot() + "/block";
    for (std::string const& disk : ListFolder(root))
    {
        // The disk itself is tried along with its partitions, since a file system may lie directly
        // on an unpartitioned disk.
        std::vector<std::string> names{disk};
        for (std::string const& part : ListFolder(root + "/" + disk))
        {
            if (Exists(root + "/" + disk + "/" + part + "/partition"))
                names.push_back(part);
        }
        for (std::string const& name : names)
        {
            Block candidate;
            if (FindBlock(name, candidate) && candidate.m_Major == major && candidate.m_Minor == minor)
            {
                block = candidate;
                return true;
            }
        }
    }
    return false;
}

// The USB device folder above a sysfs device folder (a folder with idVendor whose name holds no ':').
std::string UsbAncestor(std::string path, std::string const& root)
{
    // Climbs one folder at a time and stops at the sysfs root. Both paths must be resolved ones,
    // because the end is found by comparing their lengths.
    while (path.size() > root.size() && path != "/")
    {
        // Interface folders are named like "1-2:1.0" and the device folder above them "1-2", hence
        // the test for a colon.
        if (Exists(path + "/idVendor") && BaseName(path).find(':') == std::string::npos)
            return path;
        path = ParentOf(path);
    }
    return {};
}

// ---- Device nodes ----
enum class Kind
{
    Usb,
    Pci,
    Disk,
    Volume
};

// One device as the Setup API shows it. m_Key is its identity between scans: the resolved sysfs
// folder for USB and PCI, "block:" or "volume:" plus the kernel name for the rest. m_ParentKey
// holds the parent's m_Key and stays empty when no parent was found.
struct Node
{
    Kind m_Kind = Kind::Usb;
    std::string m_Key;
    std::string m_SysPath;
    std::string m_ParentKey;
    std::string m_InstanceId;
    std::vector<std::string> m_HardwareIds;
    std::string m_Description;
    std::string m_Manufacturer;
    std::string m_Enumerator;
    std::string m_Class;
    std::string m_Service;
    std::string m_Location;
    std::string m_Block; // disks and volumes: kernel name
};

std::mutex g_NodeLock;
// Entries are overwritten but never removed, so a DEVINST stays valid for the life of the process,
// even after its device is gone. Guarded by g_NodeLock together with g_NodeKeys.
std::vector<Node> g_Nodes;                 // DEVINST = index + 1
std::map<std::string, DEVINST> g_NodeKeys; // key → DEVINST
platform::ForkSafeLock const g_NodeFork(platform::ForkRank::DeviceNodes, g_NodeLock);

// Stores a node under its key and answers its number. A known key keeps its DEVINST and gets the
// new contents; a new one is appended, so the first node ever gets 1 and 0 stays free as an
// invalid number. Appending may move the vector, so references into g_Nodes do not survive this
// call.
DEVINST Intern(Node const& node)
{
    auto const found = g_NodeKeys.find(node.m_Key);
    if (found != g_NodeKeys.end())
    {
        g_Nodes[found->second - 1] = node;
        return found->second;
    }
    g_Nodes.push_back(node);
    DEVINST const id = static_cast<DEVINST>(g_Nodes.size());
    g_NodeKeys[node.m_Key] = id;
    return id;
}

std::string Driver(std::string const& path)
{
    char target[PATH_MAX];
    // The driver entry is a link whose last part is the driver's name. readlink adds no
    // terminator, so the string is built from the returned length.
    ssize_t const n = ::readlink((path + "/driver").c_str(), target, sizeof(target) - 1);
    return n > 0 ? BaseName(std::string(target, static_cast<std::size_t>(n))) : std::string();
}

// Scans the tree; answers the devices of each kind, in sysfs order (callers hold g_NodeLock).
struct Scan
{
    std::vector<DEVINST> m_Devices;
    std::vector<DEVINST> m_Disks;
    std::vector<DEVINST> m_Volumes;
};

// Works in passes that build on each other: USB and PCI devices first, then their parents, then
// disks, then volumes. A parent can be found only once its path is in idsByPath, so the order
// matters. The caller must hold g_NodeLock, as every pass changes g_Nodes.
Scan ScanTree()
{
    Scan scan;
    std::string const root = SysRoot();
    std::string const realRoot = RealPath(root);
    // Keyed by the same resolved path as Node::m_Key, so a path found here can be used directly as
    // a parent key.
    std::map<std::string, std::string> idsByPath; // sysfs device folder → instance id

    for (std::string const& name : ListFolder(root + "/bus/usb/devices"))
    {
        // Names with a colon, such as "1-2:1.0", are interfaces of a device already listed as
        // "1-2".
        if (name.find(':') != std::string::npos)
            continue;
        // The bus folder holds links. The resolved path lies in the real device tree, where
        // climbing the folders leads through hubs and controllers.
        std::string const path = RealPath(root + "/bus/usb/devices/" + name);
        if (path.empty())
            continue;
        Node node;
        node.m_Kind = Kind::Usb;
        node.m_Key = path;
        node.m_SysPath = path;
        std::string const vid = Upper(ReadAttribute(path + "/idVendor"));
        std::string const pid = Upper(ReadAttribute(path + "/idProduct"));
        std::string const rev = Upper(ReadAttribute(path + "/bcdDevice"));
        std::string serial = IdText(ReadAttribute(path + "/serial"));
        // A device without a serial number gets its port name instead, such as "1-2", so its
        // instance id changes when it is plugged in elsewhere.
        if (serial.empty())
            serial = IdText(name);
        std::string const base = "USB\\VID_" + vid + "&PID_" + pid;
        node.m_InstanceId = base + "\\" + serial;
        // Most specific id first, with the revision, then the general one.
        node.m_HardwareIds = {base + "&REV_" + rev, base};
        node.m_Description = ReadAttribute(path + "/product");
        node.m_Manufacturer = ReadAttribute(path + "/manufacturer");
        node.m_Enumerator = "USB";
        node.m_Class = "USB";
        node.m_Service = Driver(path);
        node.m_Location = name;
        idsByPath[path] = node.m_InstanceId;
        scan.m_Devices.push_back(Intern(node));
    }
    for (std::string const& name : ListFolder(root + "/bus/pci/devices"))
    {
        std::string const path = RealPath(root + "/bus/pci/devices/" + name);
        if (path.empty())
            continue;
        // Sysfs writes these as "0x12ab"; after Upper the prefix reads "0X" and is cut, leaving
        // "12AB".
        auto const hex4 = [&](char const* attribute) {
            std::string text = Upper(ReadAttribute(path + "/" + attribute));
            return text.size() > 2 && text.compare(0, 2, "0X") == 0 ? text.substr(2) : text;
        };
        // No description, manufacturer or class is set for PCI devices, so asking for those
        // properties fails with kErrorInvalidData.
        Node node;
        node.m_Kind = Kind::Pci;
        node.m_Key = path;
        node.m_SysPath = path;
        std::string const base = "PCI\\VEN_" + hex4("vendor") + "&DEV_" + hex4("device");
        node.m_InstanceId = base + "\\" + IdText(name);
        // In the SUBSYS part the subsystem's device number comes before its vendor number.
        node.m_HardwareIds = {
            base + "&SUBSYS_" + hex4("subsystem_device") + hex4("subsystem_vendor") + "&REV_" + hex4("revision"), base};
        node.m_Enumerator = "PCI";
        node.m_Service = Driver(path);
        node.m_Location = name;
        idsByPath[path] = node.m_InstanceId;
        scan.m_Devices.push_back(Intern(node));
    }
    // USB and PCI devices hang below the nearest enumerated device above them.
    for (DEVINST id : scan.m_Devices)
    {
        // A reference is fine here because nothing is interned inside this loop, so g_Nodes does
        // not move.
        Node& node = g_Nodes[id - 1];
        node.m_ParentKey.clear();
        // For a device at .../0000:00:14.0/usb1/1-2 the first step up finds usb1, and the search
        // ends there. Folders that are not enumerated devices are passed over.
        for (std::string up = ParentOf(node.m_SysPath); up.size() > realRoot.size(); up = ParentOf(up))
        {
            if (idsByPath.count(up))
            {
                node.m_ParentKey = up;
                break;
            }
        }
    }
    std::vector<std::pair<std::string, DEVINST>> disks;
    for (std::string const& name : ListFolder(root + "/block"))
    {
        std::string const block = root + "/block/" + name;
        std::string const path = RealPath(block + "/device");
        // Virtual disks such as loop devices have no device link and are left out of the scan.
        if (path.empty())
            continue;
        std::string const vendor = IdText(ReadAttribute(block + "/device/vendor"));
        std::string const model = IdText(ReadAttribute(block + "/device/model"));
        // The search starts above the disk's own SCSI folder. A hit makes the disk a USBSTOR one,
        // with the USB device as its parent and its second source for a serial number.
        std::string const usb = UsbAncestor(ParentOf(path), realRoot);
        Node node;
        node.m_Kind = Kind::Disk;
        node.m_Key = "block:" + name;
        node.m_SysPath = path;
        node.m_Block = name;
        std::string serial = IdText(ReadAttribute(block + "/device/serial"));
        std::string bus;
        if (!usb.empty())
        {
            bus = "USBSTOR";
            node.m_ParentKey = usb;
            if (serial.empty())
                serial = IdText(ReadAttribute(usb + "/serial"));
        }
        else
        {
            // The subsystem link names the bus, so a disk on "scsi" gets "SCSI"; STORAGE stands in
            // when there is no such link.
            bus = Upper(BaseName(RealPath(block + "/device/subsystem")));
            if (bus.empty())
                bus = "STORAGE";
            // The nearest enumerated device above the disk.
            for (std::string up = ParentOf(path); up.size() > realRoot.size(); up = ParentOf(up))
            {
                if (idsByPath.count(up))
                {
                    node.m_ParentKey = up;
                    break;
                }
            }
        }
        // The kernel name is the last resort for a serial number. It keeps ids distinct within one
        // scan, but may belong to another disk after a restart.
        if (serial.empty())
            serial = name;
        std::string const base = bus + "\\DISK&VEN_" + vendor + "&PROD_" + model;
        node.m_InstanceId = base + "\\" + serial;
        node.m_HardwareIds = {base, bus + "\\GenDisk"};
        node.m_Description = (vendor + " " + model);
        node.m_Manufacturer = ReadAttribute(block + "/device/vendor");
        node.m_Enumerator = bus;
        node.m_Class = "DiskDrive";
        node.m_Service = "disk";
        node.m_Location = name;
        DEVINST const id = Intern(node);
        // Disks go into the list of all devices as well as their own; volumes go only into
        // m_Volumes, so a DIGCF_ALLCLASSES set holds none.
        scan.m_Devices.push_back(id);
        scan.m_Disks.push_back(id);
        disks.emplace_back(name, id);
    }
    for (auto const& [disk, diskId] : disks)
    {
        // A copy, not a reference: the Intern calls below may grow g_Nodes and move its elements.
        Node const diskNode = g_Nodes[diskId - 1];
        std::string base = diskNode.m_InstanceId;
        if (!diskNode.m_ParentKey.empty() && idsByPath.count(diskNode.m_ParentKey))
            base = idsByPath[diskNode.m_ParentKey];
        std::replace(base.begin(), base.end(), '\\', '#');
        std::vector<std::string> names;
        for (std::string const& part : ListFolder(root + "/block/" + disk))
        {
            if (Exists(root + "/block/" + disk + "/" + part + "/partition"))
                names.push_back(part);
        }
        // A disk without partitions counts as one volume under its own name.
        if (names.empty())
            names.push_back(disk);
        for (std::string const& name : names)
        {
            Node node;
            node.m_Kind = Kind::Volume;
            // The prefix keeps this node apart from the disk's "block:" node when both carry the
            // same kernel name.
            node.m_Key = "volume:" + name;
            node.m_ParentKey = diskNode.m_Key;
            node.m_Block = name;
            node.m_InstanceId = "STORAGE\\VOLUME\\_??_" + base + "#" + Upper(name);
            node.m_HardwareIds = {"STORAGE\\Volume"};
            node.m_Description = "Generic volume";
            node.m_Enumerator = "STORAGE";
            node.m_Class = "Volume";
            node.m_Service = "volume";
            node.m_Location = name;
            scan.m_Volumes.push_back(Intern(node));
        }
    }
    return scan;
}

// The node of a number, or null for 0 and for numbers not yet given out. The pointer holds only
// while g_NodeLock is held, since a later scan may move or overwrite the nodes.
Node const* NodeOf(DEVINST id)
{
    return id >= 1 && id <= g_Nodes.size() ? &g_Nodes[id - 1] : nullptr;
}

// ---- Device information sets ----
struct DeviceSet
{
    std::vector<DEVINST> m_Members;
    GUID m_Interface = GUID_NULL;
};

std::mutex g_SetLock;
std::set<DeviceSet*> g_Sets;
platform::ForkSafeLock const g_SetFork(platform::ForkRank::DeviceSets, g_SetLock);

// The handle is only compared with the registered addresses, not followed, so a value that is no
// set answers null instead of being read.
DeviceSet* LookupSet(HDEVINFO set)
{
    std::lock_guard<std::mutex> lock(g_SetLock);
    auto* const candidate = static_cast<DeviceSet*>(set);
    return g_Sets.count(candidate) ? candidate : nullptr;
}

BOOL Fail(DWORD code)
{
    ::SetLastError(code);
    return FALSE;
}

// The interface path given to callers, such as \dev\sdb1. VolumeNameForMountPoint accepts the same
// form.
std::string DevicePathOf(Node const& node)
{
    return "\\dev\\" + node.m_Block;
}

// ---- Mount table ----
struct Mount
{
    unsigned m_Major = 0;
    unsigned m_Minor = 0;
    std::string m_Point; // POSIX
    std::string m_Type;
    std::string m_Source;
};

// Every mount, in table order (a later mount on the same point hides the earlier one).
std::vector<Mount> ReadMounts()
{
    std::vector<Mount> mounts;
    FILE* file = std::fopen(MountInfoPath().c_str(), "re");
    if (!file)
        return mounts;
    char* line = nullptr;
    std::size_t capacity = 0;
    // getline allocates and grows the line itself, so one buffer serves the whole table and is
    // freed once after the loop.
    while (::getline(&line, &capacity, file) > 0)
    {
        platform::MountInfoLine entry;
        if (!platform::ParseMountInfoLine(line, entry))
            continue;
        Mount mount;
        if (!ParseDev(entry.m_Device, mount.m_Major, mount.m_Minor))
            continue;
        mount.m_Point = entry.m_Point;
        mount.m_Type = entry.m_Type;
        mount.m_Source = entry.m_Source;
        // Only the mount on top of a point can be reached. If /mnt is mounted with ext4 and later
        // with tmpfs, just the tmpfs entry remains, placed at the end.
        mounts.erase(
            std::remove_if(mounts.begin(), mounts.end(), [&](Mount const& m) { return m.m_Point == mount.m_Point; }),
            mounts.end());
        mounts.push_back(mount);
    }
    std::free(line);
    std::fclose(file);
    return mounts;
}

// Kernel file systems that hold no user storage. They are left out of drive lists and volume
// names, and DriveType answers DRIVE_UNKNOWN for them.
bool IsPseudo(std::string const& type)
{
    static char const* const kPseudo[] = {"proc",       "sysfs",    "devtmpfs",  "devpts",      "cgroup", "cgroup2",
                                          "securityfs", "debugfs",  "tracefs",   "pstore",      "bpf",    "mqueue",
                                          "hugetlbfs",  "configfs", "fusectl",   "binfmt_misc", "autofs", "efivarfs",
                                          "rpc_pipefs", "nsfs",     "selinuxfs", "nfsd"};
    return std::find_if(std::begin(kPseudo), std::end(kPseudo), [&](char const* p) { return type == p; }) !=
           std::end(kPseudo);
}

// The mount point in internal form with exactly one backslash added where none ends it, as Win32
// root paths are expected to end.
std::wstring InternalRoot(std::string const& point)
{
    std::wstring root = platform::PosixToInternalPath(point);
    if (root.empty() || root.back() != L'\\')
        root += L'\\';
    return root;
}

// A root text (internal form, trailing backslash optional) as a POSIX mount point; false for other forms.
bool RootToPosix(std::wstring root, std::string& posix)
{
    // The length test keeps a lone "\" whole, so the root folder itself can still be converted.
    while (root.size() > 1 && root.back() == L'\\')
        root.pop_back();
    return platform::InternalToPosixPath(root, posix) == ERROR_SUCCESS;
}

// A volume name made only from the device numbers, so no table is needed to turn it back. Device
// 8:1 becomes \\?\Volume{00000008-0000-0001-0000-000000000000}\. FindMount recognises a name by
// building this text for every mount and comparing.
std::string VolumeNameOf(unsigned major, unsigned minor)
{
    char text[80];
    std::snprintf(text, sizeof(text), "\\\\?\\Volume{%08x-%04x-%04x-0000-000000000000}\\", major, minor >> 16,
                  minor & 0xFFFF);
    return text;
}

// The mount of a root: a mount point or a volume name.
bool FindMount(std::wstring const& root, Mount& found)
{
    std::vector<Mount> const mounts = ReadMounts();
    std::string text;
    platform::Utf32ToUtf8(root, text);
    if (text.compare(0, 11, "\\\\?\\Volume{") == 0)
    {
        // The closing backslash is optional for the caller but part of the name built above, so it
        // is added before comparing.
        std::string withSlash = text.back() == '\\' ? text : text + "\\";
        for (Mount const& mount : mounts)
        {
            // When one device is mounted at several points, the first in table order is answered.
            if (!IsPseudo(mount.m_Type) && VolumeNameOf(mount.m_Major, mount.m_Minor) == withSlash)
            {
                found = mount;
                return true;
            }
        }
        return false;
    }
    std::string posix;
    if (!RootToPosix(root, posix))
        return false;
    for (Mount const& mount : mounts)
    {
        // Kernel file systems are found by path too; callers that must not accept them test
        // IsPseudo themselves.
        if (mount.m_Point == posix)
        {
            found = mount;
            return true;
        }
    }
    return false;
}

// Hands a UTF-8 text to a caller's buffer of either character type. A null buffer means the text
// is not wanted and counts as success. The size is in characters and must leave room for the
// terminator: "ext4" needs 5. When it is too small nothing is written.
template <class Char> BOOL CopyOut(std::string const& text, Char* out, DWORD size)
{
    if (!out)
        return TRUE;
    std::basic_string<Char> converted;
    if constexpr (sizeof(Char) == 1)
        converted = text;
    else
        converted = platform::Utf8ToUtf32(text);
    if (converted.size() + 1 > size)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::copy(converted.begin(), converted.end(), out);
    out[converted.size()] = 0;
    return TRUE;
}

template <class Char> BOOL VolumeNameForMountPoint(std::wstring const& mountPoint, Char* name, DWORD size)
{
    std::string text;
    platform::Utf32ToUtf8(mountPoint, text);
    // A device path as DevicePathOf makes it. It needs no mount: the numbers come from sysfs, so
    // an unmounted partition has a volume name too.
    if (text.compare(0, 5, "\\dev\\") == 0)
    {
        std::string blockName = text.substr(5);
        while (!blockName.empty() && blockName.back() == '\\')
            blockName.pop_back();
        Block block;
        if (!FindBlock(blockName, block))
            return Fail(ERROR_FILE_NOT_FOUND);
        return CopyOut(VolumeNameOf(block.m_Major, block.m_Minor), name, size);
    }
    Mount mount;
    if (!FindMount(mountPoint, mount) || IsPseudo(mount.m_Type))
        return Fail(ERROR_NOT_A_REPARSE_POINT);
    return CopyOut(VolumeNameOf(mount.m_Major, mount.m_Minor), name, size);
}

template <class Char>
BOOL VolumeInformation(std::wstring const& root, Char* label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                       LPDWORD flags, Char* fileSystem, DWORD fileSystemSize)
{
    Mount mount;
    if (!FindMount(root, mount))
        return Fail(Exists(std::string()) ? ERROR_PATH_NOT_FOUND : kErrorDirNotRoot);
    DWORD component = 255;
    struct statvfs vfs;
    // A file system that cannot be asked, or reports no limit, keeps the usual 255.
    if (::statvfs(mount.m_Point.c_str(), &vfs) == 0 && vfs.f_namemax > 0)
        component = static_cast<DWORD>(vfs.f_namemax);
    // The FAT family ignores case and has no links, so those two flags are left off for it.
    bool const fat = mount.m_Type == "vfat" || mount.m_Type == "msdos" || mount.m_Type == "exfat";
    DWORD fsFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    if (!fat)
        fsFlags |= FILE_CASE_SENSITIVE_SEARCH | FILE_SUPPORTS_REPARSE_POINTS;
    // The texts go first because they alone can fail; the number outputs are then written only on
    // a call that succeeds.
    if (!CopyOut(std::string(), label, labelSize) || !CopyOut(mount.m_Type, fileSystem, fileSystemSize))
        return FALSE;
    // Linux has no common serial number here, so one is packed from the device numbers: 8:1 gives
    // 0x00800001. It can change when devices are numbered differently.
    if (serial)
        *serial = (mount.m_Major << 20) | mount.m_Minor;
    if (maxComponent)
        *maxComponent = component;
    if (flags)
        *flags = fsFlags;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Sorts a mount by its file system type first, and only asks sysfs when the type does not decide.
// The order matters: network types are settled before the block lookup, and whatever matches
// nothing ends as DRIVE_FIXED.
UINT DriveType(std::wstring const& root)
{
    Mount mount;
    if (!FindMount(root, mount))
        return DRIVE_NO_ROOT_DIR;
    static char const* const kRemote[] = {"nfs",        "nfs4", "cifs", "smb3", "smbfs",     "sshfs",
                                          "fuse.sshfs", "9p",   "afs",  "ceph", "glusterfs", "davfs"};
    for (char const* type : kRemote)
    {
        if (mount.m_Type == type)
            return DRIVE_REMOTE;
    }
    if (mount.m_Type == "iso9660" || mount.m_Type == "udf")
        return DRIVE_CDROM;
    if (mount.m_Type == "tmpfs" || mount.m_Type == "ramfs")
        return DRIVE_RAMDISK;
    if (IsPseudo(mount.m_Type))
        return DRIVE_UNKNOWN;
    Block block;
    // The attribute is read from the whole disk, so a partition answers as the disk it lies on.
    if (FindBlockByDev(mount.m_Major, mount.m_Minor, block) &&
        ReadAttribute(SysRoot() + "/block/" + block.m_Disk + "/removable") == "1")
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

// ---- Device and folder handles ----
class DeviceObject : public platform::KernelObject
{
public:
    explicit DeviceObject(std::string name) : m_Name(std::move(name)) {}
    std::string const m_Name;
};

class FolderObject : public platform::KernelObject
{
public:
    FolderObject(int fd, std::string path) : m_Fd(fd), m_Path(std::move(path)) {}
    ~FolderObject() override { Close(); }
    DWORD Close() override
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        // The destructor calls Close again; with -1 it cannot close a number that meanwhile
        // belongs to another file.
        m_Fd = -1;
        return ERROR_SUCCESS;
    }
    int m_Fd;
    std::string const m_Path;
};

struct Descriptor
{
    std::string m_Vendor;
    std::string m_Product;
    std::string m_Revision;
    std::string m_Serial;
    bool m_Removable = false;
};

Descriptor DescriptorOf(Block const& block)
{
    std::string const disk = SysRoot() + "/block/" + block.m_Disk;
    auto const clip = [](std::string text) {
        if (text.size() > kMaxDescriptorText)
            text.resize(kMaxDescriptorText);
        return text;
    };
    Descriptor d;
    d.m_Vendor = clip(ReadAttribute(disk + "/device/vendor"));
    d.m_Product = clip(ReadAttribute(disk + "/device/model"));
    d.m_Revision = clip(ReadAttribute(disk + "/device/rev"));
    d.m_Serial = ReadAttribute(disk + "/device/serial");
    // A USB disk often has its serial number only on the USB device above it. ScanTree falls back
    // the same way.
    if (d.m_Serial.empty())
    {
        std::string const usb = UsbAncestor(ParentOf(RealPath(disk + "/device")), RealPath(SysRoot()));
        if (!usb.empty())
            d.m_Serial = ReadAttribute(usb + "/serial");
    }
    d.m_Serial = clip(d.m_Serial);
    d.m_Removable = ReadAttribute(disk + "/removable") == "1";
    return d;
}

// Answers the storage queries for a DeviceObject. Each case checks the buffer first, then sets
// returned to the bytes it wrote; on failure returned keeps the caller's 0.
BOOL StorageControl(DeviceObject const& device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                    DWORD& returned)
{
    Block block;
    if (!FindBlock(device.m_Name, block))
        return Fail(ERROR_FILE_NOT_FOUND);
    switch (code)
    {
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
        if (!out || outSize < sizeof(STORAGE_DEVICE_NUMBER))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        // The number is packed from the whole disk's device, so partitions of one disk share it
        // and differ only in the last field. For sdb1 on disk 8:16 it is (8 << 20) | 16 = 8388624
        // with partition 1.
        STORAGE_DEVICE_NUMBER number{FILE_DEVICE_DISK, (block.m_DiskMajor << 20) | block.m_DiskMinor,
                                     block.m_Partition};
        std::memcpy(out, &number, sizeof(number));
        returned = sizeof(number);
        return TRUE;
    }
    case IOCTL_STORAGE_GET_HOTPLUG_INFO: {
        if (!out || outSize < sizeof(STORAGE_HOTPLUG_INFO))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        Descriptor const d = DescriptorOf(block);
        std::string const disk = SysRoot() + "/block/" + block.m_Disk;
        bool const usb = !UsbAncestor(ParentOf(RealPath(disk + "/device")), RealPath(SysRoot())).empty();
        // A USB hard disk has a fixed medium but can itself be pulled out, so only the device's
        // hotplug field also takes the USB test into account.
        STORAGE_HOTPLUG_INFO info{sizeof(STORAGE_HOTPLUG_INFO), static_cast<BYTE>(d.m_Removable),
                                  static_cast<BYTE>(d.m_Removable), static_cast<BYTE>(usb || d.m_Removable), 0};
        std::memcpy(out, &info, sizeof(info));
        returned = sizeof(info);
        return TRUE;
    }
    case IOCTL_STORAGE_QUERY_PROPERTY: {
        // The eight bytes are the property id and the query type. They are copied out because the
        // caller's buffer need not be aligned.
        if (!in || inSize < 8)
            return Fail(ERROR_INVALID_PARAMETER);
        DWORD ids[2];
        std::memcpy(ids, in, sizeof(ids));
        if (ids[0] != StorageDeviceProperty || ids[1] != PropertyStandardQuery)
            return Fail(ERROR_NOT_SUPPORTED);
        if (!out || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER))
            return Fail(ERROR_INSUFFICIENT_BUFFER);
        Descriptor const d = DescriptorOf(block);
        // Starts with the fixed head of the descriptor; add() then appends the texts behind it, so
        // every offset counts from the start of the descriptor.
        std::vector<BYTE> bytes(offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties), 0);
        STORAGE_DEVICE_DESCRIPTOR header{};
        auto const add = [&](std::string const& text) -> DWORD {
            // Offset 0 tells the caller that a field is absent, which no real text can have, as
            // the head comes first.
            if (text.empty())
                return 0;
            DWORD const at = static_cast<DWORD>(bytes.size());
            bytes.insert(bytes.end(), text.begin(), text.end());
            bytes.push_back(0);
            return at;
        };
        header.Version = sizeof(STORAGE_DEVICE_DESCRIPTOR);
        header.DeviceType = 0;
        header.RemovableMedia = d.m_Removable ? 1 : 0;
        header.VendorIdOffset = add(d.m_Vendor);
        header.ProductIdOffset = add(d.m_Product);
        header.ProductRevisionOffset = add(d.m_Revision);
        header.SerialNumberOffset = add(d.m_Serial);
        header.Size = static_cast<DWORD>(bytes.size());
        // Copied in last, since offsets and Size are known only now. Only the part before
        // RawDeviceProperties is copied, or the first text would be overwritten.
        std::memcpy(bytes.data(), &header, offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
        // A short buffer gets a cut descriptor and still succeeds. Callers pass just the header
        // first, read Size from it and ask again with enough room.
        returned = std::min<DWORD>(outSize, header.Size);
        std::memcpy(out, bytes.data(), returned);
        return TRUE;
    }
    default:
        return Fail(ERROR_INVALID_FUNCTION);
    }
}

// UTF-16 names of a reparse buffer.
std::u16string ToUtf16(std::wstring const& text)
{
    std::u16string out;
    for (wchar_t c : text)
    {
        char16_t units[2] = {};
        // The encoder says how many units it filled, one or two, so a character beyond U+FFFF goes
        // out as a surrogate pair.
        out.append(units, static_cast<std::size_t>(core::utf::EncodeUtf16(static_cast<char32_t>(c), units)));
    }
    return out;
}

std::wstring FromUtf16(char16_t const* units, std::size_t count)
{
    std::wstring out;
    for (std::size_t i = 0; i < count; ++i)
    {
        core::utf::Decoded const d = core::utf::DecodeUtf16(units + i, units + count);
        out += static_cast<wchar_t>(d.value);
        // The loop adds one more itself: a pair of length 2 moves on by 1 here and 1 there.
        i += static_cast<std::size_t>(d.length) - 1;
    }
    return out;
}

void PutU16(BYTE* p, std::size_t value)
{
    // Low byte first, whatever the host's own order: 300 is written as 2C 01.
    p[0] = static_cast<BYTE>(value & 0xFF);
    p[1] = static_cast<BYTE>((value >> 8) & 0xFF);
}

unsigned GetU16(BYTE const* p)
{
    return p[0] | (p[1] << 8);
}

DWORD GetU32(BYTE const* p)
{
    // The top byte is widened to unsigned before the shift, as a value of 0x80 or more would not
    // fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}

std::mutex g_SwapNameLock;
platform::ForkSafeLock const g_SwapNameFork(platform::ForkRank::SwapNames, g_SwapNameLock);

// A free name beside the path, for the swaps.
std::string SiblingName(std::string const& path)
{
    std::lock_guard<std::mutex> guard(g_SwapNameLock);
    static std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), ".swap%016llx", static_cast<unsigned long long>(random()));
    return ParentOf(path) + "/." + BaseName(path) + suffix;
}

bool IsEmptyFolder(std::string const& path)
{
    return ListFolder(path).empty();
}

// Presents a symlink as a Windows reparse buffer. Links to folders appear as mount points and all
// others, dangling ones included, as symlinks. The buffer is built aside and copied only when it
// fits whole.
BOOL GetReparsePoint(FolderObject const& folder, LPVOID out, DWORD outSize, DWORD& returned)
{
    struct stat st;
    if (::lstat(folder.m_Path.c_str(), &st) != 0)
        return Fail(platform::ErrnoToWin32ForPath(errno, folder.m_Path));
    if (!S_ISLNK(st.st_mode))
        return Fail(ERROR_NOT_A_REPARSE_POINT);
    char text[PATH_MAX];
    ssize_t const n = ::readlink(folder.m_Path.c_str(), text, sizeof(text) - 1);
    if (n <= 0)
        return Fail(platform::ErrnoToWin32(errno));
    std::string target(text, static_cast<std::size_t>(n));
    // A relative target counts from the link's own folder, and the buffer must carry a full path.
    if (target[0] != '/')
        target = ParentOf(folder.m_Path) + "/" + target;
    struct stat targetStat;
    bool const folderLink = ::stat(folder.m_Path.c_str(), &targetStat) == 0 && S_ISDIR(targetStat.st_mode);
    DWORD const tag = folderLink ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK;
    std::wstring const print = platform::PosixToInternalPath(target);
    std::u16string const substitute16 = ToUtf16(L"\\??\\" + print);
    std::u16string const print16 = ToUtf16(print);
    std::size_t const nameHeader = folderLink ? 8 : 12; // the link form carries a flags word
    std::size_t const subBytes = substitute16.size() * 2;
    std::size_t const printBytes = print16.size() * 2;
    // The 2s are the terminators, which the length fields leave out. For a folder link with a
    // print name of 4 units, the substitute has 8 (16 bytes): 8 + 16 + 2 + 8 + 2 = 36, and 44 with
    // the header.
    std::size_t const dataLength = nameHeader + subBytes + 2 + printBytes + 2;
    std::size_t const total = 8 + dataLength;
    if (total > MAXIMUM_REPARSE_DATA_BUFFER_SIZE || dataLength > 0xFFFF)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    if (!out || outSize < total)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> bytes(total, 0);
    std::memcpy(bytes.data(), &tag, 4);
    PutU16(bytes.data() + 4, dataLength);
    // Four fields follow: offset and length of the substitute name, then of the print name.
    // Offsets count from the start of the names; with 16 bytes of substitute the print name starts
    // at 18.
    PutU16(bytes.data() + 8, 0);
    PutU16(bytes.data() + 10, subBytes);
    PutU16(bytes.data() + 12, subBytes + 2);
    PutU16(bytes.data() + 14, printBytes);
    BYTE* const names = bytes.data() + 8 + nameHeader;
    std::memcpy(names, substitute16.data(), subBytes);
    std::memcpy(names + subBytes + 2, print16.data(), printBytes);
    std::memcpy(out, bytes.data(), total);
    returned = static_cast<DWORD>(total);
    return TRUE;
}

// Turns an empty folder into a symlink to the target, or gives an existing link a new one. The
// buffer is checked completely before the disk is touched, and the link is made under a temporary
// name so that it appears at the path in one step.
BOOL SetReparsePoint(FolderObject const& folder, LPVOID in, DWORD inSize)
{
    auto const* bytes = static_cast<BYTE const*>(in);
    // Sixteen bytes hold the header and the four name fields; the names start right behind them.
    if (!bytes || inSize < 16)
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD const tag = GetU32(bytes);
    std::size_t const dataLength = GetU16(bytes + 4);
    if (tag != IO_REPARSE_TAG_MOUNT_POINT)
        return Fail(tag == IO_REPARSE_TAG_SYMLINK ? ERROR_NOT_SUPPORTED : ERROR_REPARSE_TAG_INVALID);
    if (dataLength + 8 > inSize || dataLength < 8)
        return Fail(ERROR_INVALID_PARAMETER);
    std::size_t const subOffset = GetU16(bytes + 8);
    std::size_t const subLength = GetU16(bytes + 10);
    std::size_t const region = dataLength - 8; // the path buffer after the four name fields
    // Keeps the name inside the path buffer and made of whole UTF-16 units. With a data length of
    // 36 the region is 28 bytes, so offset 0 with length 16 passes and offset 20 with length 16
    // does not.
    if (subOffset % 2 || subLength % 2 || subLength == 0 || subOffset + subLength > region)
        return Fail(ERROR_INVALID_PARAMETER);
    std::vector<char16_t> units(subLength / 2);
    std::memcpy(units.data(), bytes + 16 + subOffset, subLength);
    std::wstring target = FromUtf16(units.data(), units.size());
    if (target.compare(0, 4, L"\\??\\") == 0)
        target.erase(0, 4);
    std::string posixTarget;
    DWORD const code = platform::InternalToPosixPath(target, posixTarget);
    if (code != ERROR_SUCCESS)
        return Fail(code);
    // A relative target would be resolved from the link's folder, which a mount point never means.
    if (posixTarget.empty() || posixTarget[0] != '/')
        return Fail(ERROR_INVALID_PARAMETER);

    std::string const& path = folder.m_Path;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Fail(platform::ErrnoToWin32ForPath(errno, path));
    std::string const temp = SiblingName(path);
    if (S_ISLNK(st.st_mode))
    {
        // A junction already: the new target replaces the old one.
        if (::symlink(posixTarget.c_str(), temp.c_str()) != 0)
            return Fail(platform::ErrnoToWin32ForPath(errno, temp));
        // rename replaces the old link in one step, so the path leads either to the old target or
        // to the new one.
        if (::rename(temp.c_str(), path.c_str()) != 0)
        {
            // Taken before unlink, which may change errno.
            DWORD const error = platform::ErrnoToWin32(errno);
            ::unlink(temp.c_str());
            return Fail(error);
        }
        return TRUE;
    }
    if (!S_ISDIR(st.st_mode))
        return Fail(ERROR_DIRECTORY);
    // Only an empty folder may become a link, since its contents would otherwise vanish from the
    // path.
    if (!IsEmptyFolder(path))
        return Fail(ERROR_DIR_NOT_EMPTY);
    if (::symlink(posixTarget.c_str(), temp.c_str()) != 0)
        return Fail(platform::ErrnoToWin32ForPath(errno, temp));
    // Swaps link and folder in one step, so the path exists throughout. Should something have been
    // created in the folder since the check, the rmdir fails and the folder is kept under the
    // "-old" name instead of being lost.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
    {
        // The empty folder now has the temporary name.
        if (::rmdir(temp.c_str()) != 0)
            ::rename(temp.c_str(), (temp + "-old").c_str());
        return TRUE;
    }
    ::unlink(temp.c_str());
    // Reached when the exchange fails, for instance on a file system that does not support it.
    // Folder and link are then changed in two steps, with a moment when the path does not exist.
    // rmdir may report a full folder as EEXIST, which is mapped like ENOTEMPTY.
    if (::rmdir(path.c_str()) != 0)
        return Fail(platform::ErrnoToWin32(errno == EEXIST ? ENOTEMPTY : errno, platform::ErrnoContext::MoveOrFolder));
    if (::symlink(posixTarget.c_str(), path.c_str()) != 0)
    {
        // The error is saved before mkdir can change errno; the folder is then made again with its
        // old permission bits.
        DWORD const error = platform::ErrnoToWin32(errno);
        ::mkdir(path.c_str(), st.st_mode & 07777);
        return Fail(error);
    }
    return TRUE;
}

// Puts an empty folder in the place of the link; the target is not touched. The buffer needs only
// the 8-byte header, whose tag must be the one GetReparsePoint would report for this link.
BOOL DeleteReparsePoint(FolderObject const& folder, LPVOID in, DWORD inSize)
{
    auto const* bytes = static_cast<BYTE const*>(in);
    if (!bytes || inSize < 8)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string const& path = folder.m_Path;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return Fail(platform::ErrnoToWin32ForPath(errno, path));
    if (!S_ISLNK(st.st_mode))
        return Fail(ERROR_NOT_A_REPARSE_POINT);
    struct stat target;
    bool const folderLink = ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
    DWORD const tag = GetU32(bytes);
    if (tag != (folderLink ? IO_REPARSE_TAG_MOUNT_POINT : IO_REPARSE_TAG_SYMLINK))
        return Fail(ERROR_REPARSE_TAG_INVALID);
    std::string const temp = SiblingName(path);
    if (::mkdir(temp.c_str(), 0700) != 0)
        return Fail(platform::ErrnoToWin32ForPath(errno, temp, platform::ErrnoContext::MoveOrFolder));
    // The folder left in the link's place gets the mode of a new folder (0777 less the creation mask), set through
    // the folder made; the process's mask is only read, never changed.
    int const made = ::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (made >= 0)
    {
        ::fchmod(made, static_cast<mode_t>(0777 & ~platform::CurrentUmask()));
        ::close(made);
    }
    // After the exchange the temporary name holds the old link, so unlink removes that and not the
    // new folder. If the exchange fails, the steps below remove the link first and then make the
    // folder.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0)
    {
        ::unlink(temp.c_str());
        return TRUE;
    }
    ::rmdir(temp.c_str());
    if (::unlink(path.c_str()) != 0)
        return Fail(platform::ErrnoToWin32(errno));
    if (::mkdir(path.c_str(), 0777) != 0)
        return Fail(platform::ErrnoToWin32(errno, platform::ErrnoContext::MoveOrFolder));
    return TRUE;
}
} // namespace

namespace platform
{
// Points the lookups at another sysfs tree and mount table; an empty text brings back the system's
// own. Nodes already interned stay, so a key found in both trees keeps its DEVINST.
void SetDeviceTreeRoots(std::string const& sysRoot, std::string const& mountInfo)
{
    std::lock_guard<std::mutex> lock(g_RootLock);
    g_SysRoot = sysRoot.empty() ? "/sys" : sysRoot;
    g_MountInfo = mountInfo.empty() ? "/proc/self/mountinfo" : mountInfo;
}

// True means the open was dealt with here, even when it failed: handle is then
// INVALID_HANDLE_VALUE and the last error is set. False means the path is not for these handles
// and the caller should open it in the ordinary way.
bool OpenDeviceOrFolder(std::string const& posixPath, DWORD access, DWORD flags, HANDLE& handle)
{
    handle = INVALID_HANDLE_VALUE;
    // Access 0 asks for queries only. Opening a device to read or write it is not handled by this
    // branch.
    if (posixPath.compare(0, 5, "/dev/") == 0 && access == 0)
    {
        Block block;
        if (!FindBlock(posixPath.substr(5), block))
        {
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return true;
        }
        handle = RegisterHandle(std::make_shared<DeviceObject>(block.m_Name));
        ::SetLastError(ERROR_SUCCESS);
        return true;
    }
    // Only a reparse-point open gets a folder handle of its own; a plain folder open is an ordinary file handle.
    if (!(flags & FILE_FLAG_BACKUP_SEMANTICS) || !(flags & FILE_FLAG_OPEN_REPARSE_POINT))
        return false;
    struct stat st;
    if (::lstat(posixPath.c_str(), &st) != 0)
        return false;
    bool const link = S_ISLNK(st.st_mode);
    struct stat target;
    // A link counts as a folder when its target is one; stat follows the link where lstat did not.
    bool const folder =
        S_ISDIR(st.st_mode) || (link && ::stat(posixPath.c_str(), &target) == 0 && S_ISDIR(target.st_mode));
    if (!folder && !(link && (flags & FILE_FLAG_OPEN_REPARSE_POINT)))
        return false;
    // O_PATH needs no read permission on the object, and with O_NOFOLLOW the descriptor stands for
    // the link itself, not its target.
    int const fd =
        ::open(posixPath.c_str(), O_PATH | O_CLOEXEC | ((flags & FILE_FLAG_OPEN_REPARSE_POINT) ? O_NOFOLLOW : 0));
    if (fd < 0)
    {
        SetLastErrorFromErrno(errno, posixPath);
        return true;
    }
    handle = RegisterHandle(std::make_shared<FolderObject>(fd, posixPath));
    ::SetLastError(ERROR_SUCCESS);
    return true;
}
} // namespace platform

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     OVERLAPPED* overlapped)
{
    // Cleared before any check, so the caller reads 0 after every failure.
    if (returned)
        *returned = 0;
    // All controls finish before returning, so overlapped requests are refused.
    if (overlapped)
        return Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<platform::KernelObject> const object = platform::LookupHandle(device);
    if (!object)
        return Fail(ERROR_INVALID_HANDLE);
    DWORD count = 0;
    BOOL ok = FALSE;
    // The kind of object decides which codes are understood. Other handles, such as ordinary
    // files, fail with ERROR_INVALID_FUNCTION.
    if (auto const* disk = dynamic_cast<DeviceObject const*>(object.get()))
        ok = StorageControl(*disk, code, in, inSize, out, outSize, count);
    else if (auto const* folder = dynamic_cast<FolderObject const*>(object.get()))
    {
        if (code == FSCTL_GET_REPARSE_POINT)
            ok = GetReparsePoint(*folder, out, outSize, count);
        else if (code == FSCTL_SET_REPARSE_POINT)
            ok = SetReparsePoint(*folder, in, inSize);
        else if (code == FSCTL_DELETE_REPARSE_POINT)
            ok = DeleteReparsePoint(*folder, in, inSize);
        else
            ok = Fail(ERROR_INVALID_FUNCTION);
    }
    else
        ok = Fail(ERROR_INVALID_FUNCTION);
    if (ok)
    {
        if (returned)
            *returned = count;
        ::SetLastError(ERROR_SUCCESS);
    }
    return ok;
}

// ---- Setup API ----
HDEVINFO SetupDiGetClassDevsA(GUID const* classGuid, LPCSTR, HWND, DWORD flags)
{
    // Held by the unique_ptr until registered below, so the error returns in between free it.
    auto set = std::make_unique<DeviceSet>();
    {
        std::lock_guard<std::mutex> lock(g_NodeLock);
        // Each new set rescans the tree, so newly attached devices appear in the next set, while
        // sets already made keep their members.
        Scan const scan = ScanTree();
        if (flags & DIGCF_DEVICEINTERFACE)
        {
            if (!classGuid)
                return ::SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
            set->m_Interface = *classGuid;
            // An interface class that matches none of these gives a valid but empty set, not an
            // error.
            if (*classGuid == GUID_DEVINTERFACE_DISK)
                set->m_Members = scan.m_Disks;
            else if (*classGuid == GUID_DEVINTERFACE_VOLUME)
                set->m_Members = scan.m_Volumes;
            else if (*classGuid == GUID_DEVINTERFACE_CDROM)
            {
                for (DEVINST id : scan.m_Disks)
                {
                    // The kernel names optical drives sr0, sr1 and so on.
                    if (g_Nodes[id - 1].m_Block.compare(0, 2, "sr") == 0)
                        set->m_Members.push_back(id);
                }
            }
        }
        else if (flags & DIGCF_ALLCLASSES)
            set->m_Members = scan.m_Devices;
        else
            return ::SetLastError(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    }
    std::lock_guard<std::mutex> lock(g_SetLock);
    // From here the caller owns the set through its handle and must give it back with
    // SetupDiDestroyDeviceInfoList.
    DeviceSet* const raw = set.release();
    g_Sets.insert(raw);
    ::SetLastError(ERROR_SUCCESS);
    return raw;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set)
{
    std::lock_guard<std::mutex> lock(g_SetLock);
    auto* const candidate = static_cast<DeviceSet*>(set);
    // Erasing first means a handle destroyed twice, or never registered, fails instead of being
    // deleted.
    if (!g_Sets.erase(candidate))
        return Fail(ERROR_INVALID_HANDLE);
    delete candidate;
    return TRUE;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* data)
{
    DeviceSet* const devices = LookupSet(set);
    if (!devices)
        return Fail(ERROR_INVALID_HANDLE);
    // cbSize tells which layout the caller was built with; any other size is refused before the
    // structure is written.
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // Callers count up from 0 until this error, so it is the normal end of the list.
    if (index >= devices->m_Members.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    data->ClassGuid = GUID_NULL;
    data->DevInst = devices->m_Members[index];
    data->Reserved = index;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA*, GUID const* interfaceGuid, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data)
{
    DeviceSet* const devices = LookupSet(set);
    if (!devices)
        return Fail(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || !interfaceGuid)
        return Fail(ERROR_INVALID_USER_BUFFER);
    // A set answers only for the interface it was made with; asking for another looks like the end
    // of the list.
    if (*interfaceGuid != devices->m_Interface || index >= devices->m_Members.size())
        return Fail(ERROR_NO_MORE_ITEMS);
    data->InterfaceClassGuid = *interfaceGuid;
    data->Flags = 1; // SPINT_ACTIVE
    // Carries the member's index to SetupDiGetDeviceInterfaceDetailA, which finds the device by
    // it. The caller must pass the structure on unchanged, together with the same set.
    data->Reserved = index;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize, LPDWORD requiredSize,
                                      SP_DEVINFO_DATA* device)
{
    DeviceSet* const devices = LookupSet(set);
    if (!devices)
        return Fail(ERROR_INVALID_HANDLE);
    // The index comes back from the caller's structure, so it is checked again before use.
    if (!interfaceData || interfaceData->Reserved >= devices->m_Members.size())
        return Fail(ERROR_INVALID_PARAMETER);
    DEVINST const id = devices->m_Members[interfaceData->Reserved];
    std::string path;
    {
        std::lock_guard<std::mutex> lock(g_NodeLock);
        Node const* node = NodeOf(id);
        if (!node)
            return Fail(ERROR_NO_SUCH_DEVINST);
        path = DevicePathOf(*node);
    }
    // For \dev\sdb1 that is the offset of DevicePath plus 9 characters and the terminator.
    DWORD const needed = static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (requiredSize)
        *requiredSize = needed;
    // The usual first call passes no buffer: it fails with this error but has already learned the
    // size needed.
    if (!detail)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    if (device)
    {
        if (device->cbSize != sizeof(SP_DEVINFO_DATA))
            return Fail(ERROR_INVALID_USER_BUFFER);
        device->ClassGuid = GUID_NULL;
        device->DevInst = id;
        device->Reserved = interfaceData->Reserved;
    }
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, LPDWORD type,
                                       BYTE* buffer, DWORD size, LPDWORD requiredSize)
{
    if (!LookupSet(set))
        return Fail(ERROR_INVALID_HANDLE);
    if (!device || device->cbSize != sizeof(SP_DEVINFO_DATA))
        return Fail(ERROR_INVALID_USER_BUFFER);
    // The property is gathered here under the lock and copied out after it, so the caller's
    // buffers are not touched while g_NodeLock is held.
    std::vector<BYTE> value;
    DWORD valueType = REG_SZ_TYPE;
    {
        std::lock_guard<std::mutex> lock(g_NodeLock);
        Node const* node = NodeOf(device->DevInst);
        if (!node)
            return Fail(ERROR_NO_SUCH_DEVINST);
        auto const text = [&](std::string const& s) {
            value.assign(s.begin(), s.end());
            value.push_back(0);
        };
        switch (property)
        {
        case SPDRP_HARDWAREID:
            valueType = REG_MULTI_SZ_TYPE;
            for (std::string const& id : node->m_HardwareIds)
            {
                value.insert(value.end(), id.begin(), id.end());
                value.push_back(0);
            }
            // A list of strings ends with an empty one: ids A and B are stored as A, 0, B, 0, 0.
            value.push_back(0);
            break;
        case SPDRP_DEVICEDESC:
            text(node->m_Description);
            break;
        case SPDRP_MFG:
            text(node->m_Manufacturer);
            break;
        case SPDRP_CLASS:
            text(node->m_Class);
            break;
        case SPDRP_ENUMERATOR_NAME:
            text(node->m_Enumerator);
            break;
        case SPDRP_SERVICE:
            text(node->m_Service);
            break;
        case SPDRP_LOCATION_INFORMATION:
            text(node->m_Location);
            break;
        case SPDRP_PHYSICAL_DEVICE_OBJECT_NAME:
            text("\\Device\\" + node->m_Location);
            break;
        case SPDRP_INSTALL_STATE: {
            valueType = REG_DWORD_TYPE;
            value.assign(4, 0); // installed
            break;
        }
        // An unknown property leaves the value empty and so fails below like one the device lacks.
        default:
            break;
        }
        // An empty text is a property the device does not have.
        if (value.empty() || (valueType == REG_SZ_TYPE && value.size() == 1))
            return Fail(kErrorInvalidData);
    }
    // Size and type are written before the buffer is checked, so a call without a buffer can ask
    // for both.
    if (requiredSize)
        *requiredSize = static_cast<DWORD>(value.size());
    if (type)
        *type = valueType;
    if (!buffer || size < value.size())
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, value.data(), value.size());
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST device, ULONG)
{
    if (!parent)
        return CR_INVALID_DEVNODE;
    std::lock_guard<std::mutex> lock(g_NodeLock);
    Node const* node = NodeOf(device);
    if (!node)
        return CR_INVALID_DEVNODE;
    // Parents are linked by key, not by number. Climbing from volume sdb1 leads to disk sdb and
    // from there to the USB or PCI device above it, until a node has no parent key.
    auto const found = g_NodeKeys.find(node->m_ParentKey);
    if (node->m_ParentKey.empty() || found == g_NodeKeys.end())
        return CR_NO_SUCH_DEVNODE;
    *parent = found->second;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_Device_IDA(DEVINST device, char* buffer, ULONG length, ULONG)
{
    std::lock_guard<std::mutex> lock(g_NodeLock);
    Node const* node = NodeOf(device);
    if (!node)
        return CR_INVALID_DEVNODE;
    // The length must exceed the id's, because the terminator is copied with it.
    if (!buffer || length <= node->m_InstanceId.size())
        return CR_BUFFER_SMALL;
    std::memcpy(buffer, node->m_InstanceId.c_str(), node->m_InstanceId.size() + 1);
    return CR_SUCCESS;
}

// Refuses every eject with a veto. The code is returned directly, as CM calls do, and the last
// error is set in addition.
CONFIGRET CM_Request_Device_EjectW(DEVINST, int* vetoType, wchar_t* vetoName, ULONG nameLength, ULONG)
{
    if (vetoType)
        *vetoType = 8; // PNP_VetoIllegalDeviceRequest
    if (vetoName && nameLength)
        vetoName[0] = 0;
    ::SetLastError(ERROR_NOT_SUPPORTED);
    return CR_REMOVE_VETOED;
}

// ---- Volumes and drives ----
DWORD GetLogicalDriveStringsA(DWORD size, LPSTR buffer)
{
    std::string list;
    for (Mount const& mount : ReadMounts())
    {
        if (IsPseudo(mount.m_Type))
            continue;
        std::string root;
        platform::Utf32ToUtf8(InternalRoot(mount.m_Point), root);
        list += root;
        list += '\0';
    }
    if (list.size() + 1 > size || !buffer)
        return static_cast<DWORD>(list.size() + 1);
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = 0;
    ::SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(list.size());
}

// An empty mask with ERROR_SUCCESS: there are no drive letters, which is not the same as a
// failure.
DWORD GetLogicalDrives()
{
    ::SetLastError(ERROR_SUCCESS);
    return 0;
}

BOOL GetVolumeNameForVolumeMountPointA(LPCSTR mountPoint, LPSTR name, DWORD size)
{
    if (!mountPoint || !name)
        return Fail(ERROR_INVALID_PARAMETER);
    return VolumeNameForMountPoint(platform::Utf8ToUtf32(mountPoint), name, size);
}

BOOL GetVolumeNameForVolumeMountPointW(LPCWSTR mountPoint, LPWSTR name, DWORD size)
{
    if (!mountPoint || !name)
        return Fail(ERROR_INVALID_PARAMETER);
    return VolumeNameForMountPoint(std::wstring(mountPoint), name, size);
}

BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD flags, LPSTR fileSystem, DWORD fileSystemSize)
{
    // Only the root is required; each output may be null and is then skipped.
    if (!root)
        return Fail(ERROR_INVALID_PARAMETER);
    return VolumeInformation(platform::Utf8ToUtf32(root), label, labelSize, serial, maxComponent, flags, fileSystem,
                             fileSystemSize);
}

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR label, DWORD labelSize, LPDWORD serial, LPDWORD maxComponent,
                           LPDWORD flags, LPWSTR fileSystem, DWORD fileSystemSize)
{
    if (!root)
        return Fail(ERROR_INVALID_PARAMETER);
    return VolumeInformation(std::wstring(root), label, labelSize, serial, maxComponent, flags, fileSystem,
                             fileSystemSize);
}

// Finds the mount that holds a path by comparing texts against the mount table. The path need not
// exist, and symlinks in it are not followed.
BOOL GetVolumePathNameW(LPCWSTR path, LPWSTR volumePath, DWORD size)
{
    if (!path || !*path || !volumePath)
        return Fail(ERROR_INVALID_PARAMETER);
    std::wstring full(path);
    if (full[0] != L'\\' || full.compare(0, 2, L"\\\\") == 0)
    {
        // Relative names are taken from the current folder; network and drive forms have no mount point here.
        DWORD const length = ::GetFullPathNameW(path, 0, nullptr, nullptr);
        // The first call gives the length with the terminator, the second the length without it,
        // which is why the buffer is resized afterwards.
        if (length == 0)
            return FALSE;
        std::wstring buffer(length, L'\0');
        DWORD const written = ::GetFullPathNameW(path, length, buffer.data(), nullptr);
        buffer.resize(written);
        full = buffer;
    }
    std::string posix;
    DWORD const code = platform::InternalToPosixPath(full, posix);
    if (code != ERROR_SUCCESS)
        return Fail(code);
    std::string best;
    for (Mount const& mount : ReadMounts())
    {
        std::string const& point = mount.m_Point;
        // A match must end at a folder border: /home holds /home/a but not /home2, where the next
        // character is '2' instead of '/'.
        bool const holds =
            point == "/" || posix == point ||
            (posix.size() > point.size() && posix.compare(0, point.size(), point) == 0 && posix[point.size()] == '/');
        // The longest mount point wins. For /home/a both / and /home match, and /home is taken
        // whatever their order in the table.
        if (holds && point.size() >= best.size())
            best = point;
    }
    if (best.empty())
        best = "/";
    std::wstring const root = InternalRoot(best);
    if (root.size() + 1 > size)
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    std::copy(root.begin(), root.end(), volumePath);
    volumePath[root.size()] = 0;
    ::SetLastError(ERROR_SUCCESS);
    return TRUE;
}

UINT GetDriveTypeW(LPCWSTR root)
{
    // A null root is answered as no root at all; the current folder's drive is not used in its
    // place.
    if (!root)
        return DRIVE_NO_ROOT_DIR;
    return DriveType(std::wstring(root));
}

UINT GetDriveTypeA(LPCSTR root)
{
    if (!root)
        return DRIVE_NO_ROOT_DIR;
    return DriveType(platform::Utf8ToUtf32(root));
}

// There are no DOS device names to map, so every query reports its name as not found.
DWORD QueryDosDeviceA(LPCSTR, LPSTR, DWORD)
{
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

DWORD QueryDosDeviceW(LPCWSTR, LPWSTR, DWORD)
{
    ::SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

BOOL SetVolumeMountPointA(LPCSTR, LPCSTR)
{
    // Mounting is not offered through this interface, so the call fails without looking at its
    // arguments.
    return Fail(ERROR_NOT_SUPPORTED);
}

BOOL SetVolumeMountPointW(LPCWSTR, LPCWSTR)
{
    return Fail(ERROR_NOT_SUPPORTED);
}
