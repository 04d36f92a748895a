// Where the sample files are (tests/data).
#pragma once

#include <string>
#include <vector>

namespace testsupport
{
// The sample folder: $VQ_TESTDATA_DIR when it names a folder, else the project's own tests/data.
std::string SampleFolder();
// The path of a sample file.
std::string Sample(std::string const& name);
// The bytes of a sample file; empty when it cannot be read.
std::vector<unsigned char> SampleBytes(std::string const& name);
// The TIFF data of a sample HEIC file's Exif item, to the end of the file: found by its "Exif" header and byte-order
// mark (a box walk would find the same bytes through the item's location). Empty when there is none.
std::vector<unsigned char> SampleExifTIFF(std::string const& name);
} // namespace testsupport
