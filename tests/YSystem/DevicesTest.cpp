/*
 * Builds a small imitation of Linux's sysfs and mount table in a temporary folder and checks that
 * YSystem reports it in Windows terms: hardware IDs, backslash paths, volume names and drive
 * types. The fixture points the platform layer at the folder before each of its tests and resets
 * it afterwards. Device, disk and volume queries then read the same tree, so an identity such as
 * the stick's serial number must agree across them. The FireWire test at the end needs no tree,
 * since it only parses text.
 */
#include "LogCapture.h"
#include "TempFolder.h"

#include "YSystem/YSystem.h"
#include "YOSHelper/YOSHelper_MSWindows.h"
#include "exceptions/YException.h"

#include "win32/Devices.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// Creates each parent in turn, then the folder itself: "/a/b" leads to mkdir on "/", "/a" and
// "/a/b". Results are ignored because most parents already exist; a real failure shows up when the
// callers open or link the file.
void MakeFolders(std::string const& path)
{
    for (std::size_t at = 1; at != std::string::npos; at = path.find('/', at + 1))
        ::mkdir(path.substr(0, at).c_str(), 0755);
    ::mkdir(path.c_str(), 0755);
}

void WriteText(std::string const& path, std::string const& text)
{
    MakeFolders(path.substr(0, path.rfind('/')));
    FILE* file = std::fopen(path.c_str(), "w");
    // A fatal assertion returns from this helper only. SetUp carries on with its next line,
    // although the test is already marked as failed.
    ASSERT_NE(nullptr, file) << path;
    std::fputs(text.c_str(), file);
    std::fclose(file);
}

// The target is stored as written, so a relative one is resolved from the folder holding the link.
// From sys/bus/pci/devices, "../../../" leads back to sys; from sys/block/sdb, "../../" does.
void Link(std::string const& target, std::string const& path)
{
    MakeFolders(path.substr(0, path.rfind('/')));
    ASSERT_EQ(0, ::symlink(target.c_str(), path.c_str())) << path;
}

// A machine with a PCI USB controller, a USB stick (05AC/12A8) whose first partition is mounted at a path with a
// blank, and a SATA disk holding the root file system.
class DeviceTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string const sys = m_Folder.Path("sys");
        // Each path extends the one before it, which places the stick below its controller and the
        // disk below the stick. Parent IDs, USB IDs and the serial number can be found by walking
        // up this chain, so the nesting matters.
        std::string const usbHost = "devices/pci0000:00/0000:00:14.0";
        std::string const stick = usbHost + "/usb1/1-1";
        std::string const stickDisk = stick + "/1-1:1.0/host6/target6:0:0/6:0:0:0";
        std::string const sata = "devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0";
        // Values end in a newline, as sysfs delivers them; the expected strings in the tests have
        // none.
        WriteText(sys + "/" + usbHost + "/vendor", "0x8086\n");
        WriteText(sys + "/" + usbHost + "/device", "0xa36d\n");
        WriteText(sys + "/devices/pci0000:00/0000:00:17.0/vendor", "0x8086\n");
        WriteText(sys + "/devices/pci0000:00/0000:00:17.0/device", "0xa352\n");
        WriteText(sys + "/" + stick + "/idVendor", "05ac\n");
        WriteText(sys + "/" + stick + "/idProduct", "12a8\n");
        WriteText(sys + "/" + stick + "/bcdDevice", "0100\n");
        WriteText(sys + "/" + stick + "/serial", "0123456789AB\n");
        WriteText(sys + "/" + stick + "/product", "Flash Stick\n");
        WriteText(sys + "/" + stick + "/manufacturer", "Maker\n");
        // An interface folder has a class but no idVendor or idProduct, and must not be counted as
        // a device of its own.
        WriteText(sys + "/" + stick + "/1-1:1.0/bInterfaceClass", "08\n");
        // The blanks imitate the fixed-width fields of SCSI inquiry data. The expected device ID
        // has them trimmed and the blank inside "Flash Stick" turned into an underscore.
        WriteText(sys + "/" + stickDisk + "/vendor", "Maker   \n");
        WriteText(sys + "/" + stickDisk + "/model", "Flash Stick     \n");
        WriteText(sys + "/" + sata + "/vendor", "ATA     \n");
        WriteText(sys + "/" + sata + "/model", "Disk One\n");
        Link("../../../" + usbHost, sys + "/bus/pci/devices/0000:00:14.0");
        Link("../../../devices/pci0000:00/0000:00:17.0", sys + "/bus/pci/devices/0000:00:17.0");
        Link("../../../" + stick, sys + "/bus/usb/devices/1-1");
        Link("../../../" + stick + "/1-1:1.0", sys + "/bus/usb/devices/1-1:1.0");
        // Written before sda on purpose or not, sdb must still come second, because the tests
        // index disks and volumes by position.
        WriteText(sys + "/block/sdb/dev", "8:16\n");
        WriteText(sys + "/block/sdb/removable", "1\n");
        Link("../../" + stickDisk, sys + "/block/sdb/device");
        // The major:minor pair links the tree to the mount table: 8:17 here is the third field of
        // the /media/u line below.
        WriteText(sys + "/block/sdb/sdb1/dev", "8:17\n");
        WriteText(sys + "/block/sdb/sdb1/partition", "1\n");
        WriteText(sys + "/block/sda/dev", "8:0\n");
        WriteText(sys + "/block/sda/removable", "0\n");
        Link("../../" + sata, sys + "/block/sda/device");
        WriteText(sys + "/block/sda/sda1/dev", "8:1\n");
        WriteText(sys + "/block/sda/sda1/partition", "1\n");
        WriteText(sys + "/block/loop0/dev", "7:0\n"); // no device: not a disk
        // In each line the third field is the device number, the fifth the mount point, and the
        // file system type follows the lone dash. A blank in a path is written as the octal escape
        // \040. The proc and tmpfs lines use major number 0, which matches no block device in the
        // tree.
        WriteText(m_Folder.Path("mountinfo"), "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                              "23 22 0:5 / /proc rw - proc proc rw\n"
                                              "31 22 0:40 / /tmp rw - tmpfs tmpfs rw\n"
                                              "40 22 8:17 / /media/u/USB\\040STICK rw,nosuid shared:9 - vfat "
                                              "/dev/sdb1 rw\n");
        platform::SetDeviceTreeRoots(sys, m_Folder.Path("mountinfo"));
    }
    // The roots are set through a free function and not held by the fixture, so they have to be
    // reset or later tests would go on using this test's folder.
    void TearDown() override { platform::SetDeviceTreeRoots("", ""); }

    testsupport::TempFolder m_Folder;
};

// The device number packs the major number above 20 bits of minor: 8:16 gives 8 * 1048576 + 16 =
// 8388624.
constexpr DWORD kStickNumber = (8u << 20) | 16u;
} // namespace

TEST_F(DeviceTree, DevicesByFilter)
{
    std::vector<YSystem::IDevice> devices;
    // The lower-case filter has to find the upper-case hardware ID, so matching ignores case.
    ASSERT_TRUE(YSystem::ListDevices(devices, "usb\\vid_05ac"));
    ASSERT_EQ(1u, devices.size());
    EXPECT_EQ("USB\\VID_05AC&PID_12A8&REV_0100", devices[0].m_HardwareID);
    EXPECT_EQ("Flash Stick", devices[0].m_Description);
    EXPECT_EQ("Maker", devices[0].m_Manufacturer);
    EXPECT_EQ("USB", devices[0].m_Enumerator);
    EXPECT_EQ("Installed", devices[0].m_InstallState);
    // A parent is named by its instance, with the PCI address at the end, whereas the hardware ID
    // looked up below ends in SUBSYS_ and REV_.
    EXPECT_EQ("PCI\\VEN_8086&DEV_A36D\\0000:00:14.0", devices[0].m_ParentID);

    // A null filter lists everything: two PCI controllers, the stick and the two disks make five.
    ASSERT_TRUE(YSystem::ListDevices(devices, nullptr));
    std::vector<std::string> ids;
    for (auto const& device : devices)
        ids.push_back(device.m_HardwareID);
    // Interfaces and loop devices are no devices; the root nodes have no parent.
    EXPECT_EQ(5u, devices.size());
    // SUBSYS_ and REV_ stay empty because SetUp writes no such files for the controller.
    EXPECT_EQ(
        "0",
        devices[std::find(ids.begin(), ids.end(), "PCI\\VEN_8086&DEV_A36D&SUBSYS_&REV_") - ids.begin()].m_ParentID);
    // An empty filter behaves like null. The count is still five in the reused vector, so a call
    // replaces the previous contents.
    ASSERT_TRUE(YSystem::ListDevices(devices, ""));
    EXPECT_EQ(5u, devices.size());
}

TEST_F(DeviceTree, DisksWithNumbersSerialsAndHotPlugFacts)
{
    std::vector<YSystem::IDisk> disks;
    ASSERT_TRUE(YSystem::ListDisks(disks));
    ASSERT_EQ(2u, disks.size());
    YSystem::IDisk const& stick = disks[1];
    EXPECT_EQ("USBSTOR\\DISK&VEN_Maker&PROD_Flash_Stick\\0123456789AB", stick.m_DeviceID);
    EXPECT_EQ("\\dev\\sdb", stick.m_DevicePath);
    EXPECT_EQ("05AC", stick.m_VendorID);
    EXPECT_EQ("12A8", stick.m_ProductID);
    EXPECT_EQ("0123456789AB", stick.m_SerialNumber);
    EXPECT_EQ(FILE_DEVICE_DISK, stick.m_DeviceType);
    EXPECT_EQ(kStickNumber, stick.m_DeviceNumber);
    // Zero stands for the whole disk; partitions count from 1.
    EXPECT_EQ(0u, stick.m_PartitionNumber);
    EXPECT_TRUE(stick.m_MediaRemovable);
    EXPECT_TRUE(stick.m_DeviceHotplug);
    YSystem::IDisk const& sata = disks[0];
    EXPECT_EQ("\\dev\\sda", sata.m_DevicePath);
    EXPECT_FALSE(sata.m_MediaRemovable);
    EXPECT_FALSE(sata.m_DeviceHotplug);
    // USB IDs come from a USB ancestor, and this disk hangs below a PCI controller without one.
    EXPECT_EQ("", sata.m_VendorID);
    EXPECT_EQ("", sata.m_SerialNumber); // no serial in sysfs

    STORAGE_DEVICE_NUMBER number;
    ASSERT_TRUE(YSystem::GetDeviceNumber("\\dev\\sdb1", number));
    // Asking for the partition, 8:17, returns the number of its disk, 8:16, and reports the
    // partition separately.
    EXPECT_EQ(kStickNumber, number.DeviceNumber);
    EXPECT_EQ(1u, number.PartitionNumber);
    // Created only now, so that the exact comparison below covers just the two failing lookups,
    // which together leave a single info line.
    testsupport::LogCapture capture;
    EXPECT_FALSE(YSystem::GetDeviceNumber("\\dev\\sdz", number));
    EXPECT_EQ("", YSystem::GetDiskSerialNumber("\\dev\\sdz"));
    EXPECT_EQ(std::vector<std::wstring>{L"GDSN - CF - FAILED - \\dev\\sdz"}, capture.Bare(LOG_CH_INFO));
}

TEST_F(DeviceTree, VolumesOfTheStick)
{
    testsupport::LogCapture capture;
    std::vector<YSystem::IVolume> volumes;
    ASSERT_TRUE(YSystem::ListVolumes("vid_05ac", volumes));
    ASSERT_EQ(1u, volumes.size());
    YSystem::IVolume const& volume = volumes[0];
    EXPECT_EQ("\\dev\\sdb1", volume.m_DevicePath);
    // The octal escape has been decoded, the slashes turned and a closing backslash added.
    EXPECT_EQ("\\media\\u\\USB STICK\\", volume.m_MountPoint);
    EXPECT_TRUE(volume.m_Mounted);
    EXPECT_EQ("vfat", volume.m_FileSystem);
    // vfat keeps the case of names but ignores it when comparing them.
    EXPECT_FALSE(volume.m_CaseSensitive);
    EXPECT_TRUE(volume.m_CasePreserved);
    EXPECT_EQ(1u, volume.m_PartitionNumber);
    EXPECT_EQ("0123456789AB", volume.m_Disk.m_SerialNumber);
    // With a start position of 0, rfind tests for a prefix; the rest of the volume name is left
    // open.
    EXPECT_EQ(0u, volume.m_VolumeName.rfind("\\\\?\\Volume{", 0));
    // Matched through the volume's own id, on the second pass.
    EXPECT_TRUE(capture.Contains("Found on pass - 2", LOG_CH_INFO));

    // Four mounts are in the table but only the two on block devices count as volumes; /proc and
    // /tmp are left out.
    ASSERT_TRUE(YSystem::ListVolumes(nullptr, volumes));
    EXPECT_EQ(2u, volumes.size());
    EXPECT_EQ("\\", volumes[0].m_MountPoint);

    // SetUp never creates this file, so the volume must be found by comparing the path with the
    // mount points.
    EXPECT_EQ("0123456789AB", YSystem::GetMountVolumeDiskSerialNumber(L"\\media\\u\\USB STICK\\DCIM\\a.jpg"));
    // Whole components, case-sensitive: these lie on the root volume.
    for (wchar_t const* path : {L"\\media\\u\\USB STICKER\\a.jpg", L"\\media\\u\\usb stick\\a.jpg"})
    {
        YSystem::IVolume root;
        ASSERT_TRUE(YSystem::GetVolumeFromPath(path, root));
        EXPECT_EQ("\\", root.m_MountPoint);
        EXPECT_EQ("\\dev\\sda", root.m_Disk.m_DevicePath);
    }

    std::wstring fileSystem;
    EXPECT_TRUE(YSystem::GetDiskFileSystemV2(L"\\media\\u\\USB STICK\\DCIM", fileSystem));
    EXPECT_EQ(L"vfat", fileSystem);
    // Unlike the volume list, this query also answers for mounts without a block device.
    EXPECT_TRUE(YSystem::GetDiskFileSystemV2(L"\\tmp\\x", fileSystem));
    EXPECT_EQ(L"tmpfs", fileSystem);
}

TEST_F(DeviceTree, DriveTypes)
{
    struct Case
    {
        wchar_t const* root;
        YSystem::IEDriveType type;
        wchar_t const* name;
    };
    Case const cases[] = {
        {L"\\media\\u\\USB STICK\\", YSystem::E_DT_Removable, L"Removable"},
        {L"\\", YSystem::E_DT_Fixed, L"Fixed"},
        {L"\\tmp\\", YSystem::E_DT_RAMDisk, L"RAM disk"},
        {L"\\home\\", YSystem::E_DT_NoRootDir, L"No root dir"},
        {L"\\proc\\", YSystem::E_DT_Unknown, L"Unknown"},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(c.type, YSystem::GetDriveTypeA(c.root));
        EXPECT_EQ(c.name, YSystem::ToStr(YSystem::GetDriveTypeA(c.root)));
    }
    // A value outside the enumeration throws instead of yielding a placeholder name.
    EXPECT_THROW(YSystem::ToStr(static_cast<YSystem::IEDriveType>(7)), YException);
}

TEST_F(DeviceTree, MountingAndEjectingChangeNothing)
{
    std::vector<YSystem::IVolume> volumes;
    ASSERT_TRUE(YSystem::ListVolumes("", volumes));
    testsupport::LogCapture capture;
    EXPECT_FALSE(YSystem::MountVolume(volumes[1].m_VolumeName.c_str()));
    // The expected text is built from the system's message for 50, so the test does not depend on
    // its wording.
    EXPECT_EQ(std::vector<std::wstring>{L"MV - FAILED - (50) " + YOSHelper_MSWindows::DefErrorMessage(50)},
              capture.Bare(LOG_CH_WARNING));
    capture.Clear();
    // An empty volume name is logged as a warning, an empty mount point as an error; both calls
    // return false.
    EXPECT_FALSE(YSystem::MountVolume("", "\\mnt\\x"));
    EXPECT_FALSE(YSystem::MountVolume(volumes[1].m_VolumeName.c_str(), ""));
    EXPECT_EQ(std::vector<std::wstring>{L"MV - FAILED - volStr len ZERO"}, capture.Bare(LOG_CH_WARNING));
    EXPECT_EQ(std::vector<std::wstring>{L"MV - FAILED - drive len ZERO"}, capture.Bare(LOG_CH_ERROR));
    // The wide overload throws for an empty volume name where the narrow one returned false. A
    // null narrow pointer throws as well.
    EXPECT_THROW(YSystem::MountVolume(L"", L"\\mnt\\x"), YException);
    EXPECT_THROW(YSystem::MountVolume(static_cast<char const*>(nullptr), "\\mnt\\x"), YException);
    EXPECT_FALSE(YSystem::EjectDrive('e'));
    EXPECT_FALSE(YSystem::EjectDrive('1'));
    // Listing again confirms that the stick is still mounted at the same place after the refused
    // calls.
    ASSERT_TRUE(YSystem::ListVolumes("", volumes));
    EXPECT_EQ("\\media\\u\\USB STICK\\", volumes[1].m_MountPoint);
}

TEST(FirewireID, Forms)
{
    struct Case
    {
        char const* id;
        bool ok;
        char const* text;
        unsigned char first;
        unsigned char last;
    };
    // The ID must be exactly 16 hex digits closed by '&', after either a backslash or a '#'. The
    // third case lacks the '&' and the fourth has 17 digits. Bytes keep the order of the text, so
    // "01" becomes the first and "EF" the last, while the text form is lowered.
    Case const cases[] = {
        {"1394\\VEN&DEV\\0123456789ABCDEF&0", true, "0123456789abcdef", 0x01, 0xEF},
        {"\\\\?\\SBP2#VEN&DEV#0123456789ABCDEF&0#{guid}", true, "0123456789abcdef", 0x01, 0xEF},
        {"1394\\VEN&DEV\\0123456789ABCDEF", false, "", 0, 0},
        {"1394\\VEN&DEV\\10123456789ABCDEF&0", false, "", 0, 0},
        {"no separator", false, "", 0, 0},
    };
    for (Case const& c : cases)
    {
        // Both outputs start with leftovers, so the failing cases prove that they are cleared and
        // not left as they were.
        std::string text = "old";
        unsigned char bytes[8];
        std::fill(bytes, bytes + 8, 0x55);
        EXPECT_EQ(c.ok, YSystem::GetFirewireID(c.id, text, bytes)) << c.id;
        EXPECT_EQ(c.text, text) << c.id;
        EXPECT_EQ(c.first, bytes[0]) << c.id;
        EXPECT_EQ(c.last, bytes[7]) << c.id;
    }
}
