#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "lfilewrite_unit.h"
#include "small_disk.h"
#include "trace_capture.h"

namespace fs = std::filesystem;

namespace {

// Names in the folder, the temporary files of a failed write included.
std::vector<std::string> Names(const fs::path& AFolder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(AFolder)) {
    if (e.path().filename() != ".remplissage") names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FullDiskMessage() {
#ifdef _WIN32
  return "";  // the system's words, in the system's language
#else
  return "No space left on device";
#endif
}

// A device with little room, either a real small file system or the seam that plays one.
struct TDevice {
  const char* Name;
  std::uintmax_t Free;
  bool Real;
};

class FileWrite : public ::testing::TestWithParam<TDevice> {
 protected:
  void SetUp() override {
    fs::create_directories("Data/Commande");
    if (GetParam().Real) {
      Disk = std::make_unique<TSmallDisk>("Data/Commande");
      if (!Disk->Mounted()) GTEST_SKIP() << "no small file system can be mounted here";
    }
  }
  // The device fills up: the small file system, or the seam that plays one.
  void FillUp() {
    if (Disk) {
      Disk->Fill(GetParam().Free);
    } else {
      SetFolderSpaceForTests("./Data/Commande", static_cast<int64_t>(GetParam().Free));
    }
  }
  void TearDown() override {
    SetFolderSpaceForTests("", -1);
    Disk.reset();
  }

  TTempWorkDir Dir;
  std::unique_ptr<TSmallDisk> Disk;
};

// A replace or an append that does not fit fails with the system's reason and leaves the file
// exactly as it was, with nothing beside it; the same bytes fit once room is made.
TEST_P(FileWrite, AWriteThatDoesNotFitLeavesTheFileAsItWas) {
  const std::string name = "./Data/Commande/Commandes.txt";
  const std::string old = "3400930000011 2\r\n";
  {
    std::string reason;
    ASSERT_TRUE(ReplaceFileBytes(name, old, true, reason)) << reason;
  }
  FillUp();
  std::string order;
  while (order.size() < 12000) order += "3400930000097 12\r\n";
  for (const bool durable : {true, false}) {
    std::string reason;
    EXPECT_FALSE(ReplaceFileBytes(name, order, durable, reason));
    if (!FullDiskMessage().empty()) {
      EXPECT_EQ(reason, FullDiskMessage());
    }
    EXPECT_FALSE(reason.empty());
    EXPECT_TRUE(ReadFileBytes(name) == old);
    EXPECT_EQ(Names("Data/Commande"), std::vector<std::string>{"Commandes.txt"});
  }
  std::string reason;
  EXPECT_FALSE(AppendFileBytes(name, order, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_TRUE(ReadFileBytes(name) == old) << "no partial line stays";
  // A short append still fits where there was room left.
  if (GetParam().Free > 0) {
    EXPECT_TRUE(AppendFileBytes(name, "x\r\n", reason)) << reason;
    EXPECT_TRUE(ReadFileBytes(name) == old + "x\r\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, FileWrite,
                         ::testing::Values(TDevice{"FullSeam", 0, false},
                                           TDevice{"FourKiBLeftSeam", 4096, false},
                                           TDevice{"FullTmpfs", 0, true},
                                           TDevice{"FourKiBLeftTmpfs", 4096, true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Every byte reaches the file, a replaced file keeps its permissions, and a missing folder is a
// failure with its reason, not a file written elsewhere.
TEST(FileWriteOk, ReplacesAndAppendsByteForByte) {
  TTempWorkDir dir;
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7);
  std::string reason;
  ASSERT_TRUE(ReplaceFileBytes("a.txt", "old", true, reason)) << reason;
#ifndef _WIN32
  fs::permissions("a.txt", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                  fs::perm_options::replace);
#endif
  ASSERT_TRUE(ReplaceFileBytes("a.txt", bytes, true, reason)) << reason;
  EXPECT_EQ(ReadFileBytes("a.txt"), bytes);
#ifndef _WIN32
  EXPECT_EQ(fs::status("a.txt").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  ASSERT_TRUE(AppendFileBytes("a.txt", "tail", reason)) << reason;
  ASSERT_TRUE(AppendFileBytes("b.txt", "new", reason)) << reason;
  EXPECT_EQ(ReadFileBytes("a.txt"), bytes + "tail");
  EXPECT_EQ(ReadFileBytes("b.txt"), "new");
  EXPECT_FALSE(ReplaceFileBytes("missing/c.txt", "x", true, reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(fs::exists("missing"));
  EXPECT_EQ(Names("."), (std::vector<std::string>{"a.txt", "b.txt"}));
}

}  // namespace
