// SPDX-License-Identifier: MIT
// Writes the benchmark's images: 1, 8 and 64 full 2D disks, the disk A of
// the program last, so that the scan has to pass every other disk first;
// and the crafted images of 1 and 64 disks A whose wanted sectors lie
// behind 65,391 other headers of one shared track; and disk A as an HFE
// image of 43 cylinders.
// make_bench_images DIR
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "d88_builder.h"
#include "hfe_builder.h"

int main(int argc, char* argv[])
{
    const int status = d88test::writeImageSet(argc, argv, "make_bench_images", [] {
        const d88test::Bytes other = d88test::buildDisk(d88test::standardDisk(1));
        const d88test::Bytes diskA = d88test::buildDisk(d88test::diskA(2));
        std::map<std::string, d88test::Bytes> images;
        for (const int disks : {1, 8, 64}) {
            std::vector<d88test::Bytes> parts(static_cast<std::size_t>(disks - 1), other);
            parts.push_back(diskA);
            images["disks-" + std::to_string(disks) + ".d88"] = d88test::concat(parts);
        }
        d88test::HfeOptions hfe;
        hfe.cylinders = 43;
        images["disk-a-43.hfe"] = d88test::buildHfe(d88test::diskA(2), hfe);
        // The 40 cylinders of disk A, beside the D88 image of the same disk.
        hfe.cylinders = 40;
        images["disk-a-40.hfe"] = d88test::buildHfe(d88test::diskA(2), hfe);
        hfe.revision = 3;
        hfe.opcodes = true;
        images["disk-a-40-v3.hfe"] = d88test::buildHfe(d88test::diskA(2), hfe);
        images["disk-a-40.mfm"] = d88test::buildHxcMfm(d88test::diskA(2));
        images["disk-a.d88"] = diskA;
        return images;
    });
    if (status == 0) {
        for (const int disks : {1, 64}) {
            d88test::writeCraftedWalkImage(std::filesystem::path(argv[1]) /
                                               ("crafted-" + std::to_string(disks) + ".d88"),
                                           disks, d88test::diskA(2));
        }
        d88test::writeCraftedWalkImage(std::filesystem::path(argv[1]) / "crafted-64-apart.d88", 64,
                                       d88test::diskA(2), true);
    }
    return status;
}
