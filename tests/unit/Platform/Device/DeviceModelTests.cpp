#include <gtest/gtest.h>

#include <fstream>

#include "Platform/Device/DeviceModel.h"
#include "TemporaryDirectory.h"

namespace trovix {
namespace {

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

TEST(DeviceModelTest, DeviceTreeFirstThenFirmwareProductThenEmpty) {
    testing::TemporaryDirectory root;
    EXPECT_EQ(readDeviceModel(root.path()), "");

    writeFile(root.path() / "sys/class/dmi/id/product_name", "NUC8i5BEH\n");
    EXPECT_EQ(readDeviceModel(root.path()), "NUC8i5BEH");

    writeFile(root.path() / "sys/firmware/devicetree/base/model",
              std::string("Raspberry Pi 4 Model B Rev 1.4") + '\0');
    EXPECT_EQ(readDeviceModel(root.path()), "Raspberry Pi 4 Model B Rev 1.4");

    writeFile(root.path() / "sys/firmware/devicetree/base/model", std::string(1, '\0'));
    EXPECT_EQ(readDeviceModel(root.path()), "NUC8i5BEH") << "an empty model does not count";
}

}  // namespace
}  // namespace trovix
