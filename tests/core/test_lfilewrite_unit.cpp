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

// A file given to reuse is never a whole-looking file with half its new bytes: from the write on
// it goes by a temporary name, until the commit names it anew; dropped before the commit, neither
// name stays. A write that fails takes it away too.
TEST(FileWriteOk, AReusedFileGoesByATemporaryNameUntilItsCommit) {
  TTempWorkDir dir;
  std::string reason;
  ASSERT_TRUE(ReplaceFileBytes("old.txt", "old bytes", false, reason)) << reason;
  {
    TFileReplace file("new.txt", "old.txt");
    ASSERT_TRUE(file.Write("new bytes", true, reason)) << reason;
    const std::vector<std::string> names = Names(".");
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0], "old.txt");
    EXPECT_EQ(names[0].rfind("new.txt.~", 0), 0u) << names[0];
    EXPECT_EQ(ReadFileBytes(names[0]), "new bytes");
    ASSERT_TRUE(file.Commit(true, reason)) << reason;
  }
  EXPECT_EQ(Names("."), std::vector<std::string>{"new.txt"});
  EXPECT_EQ(ReadFileBytes("new.txt"), "new bytes");
  {
    TFileReplace file("newer.txt", "new.txt");
    ASSERT_TRUE(file.Write("newer bytes", true, reason)) << reason;
  }
  EXPECT_TRUE(Names(".").empty()) << "the reused file was to go, and its new bytes with it";
  ASSERT_TRUE(ReplaceFileBytes("a.txt", "a", false, reason)) << reason;
  SetFolderSpaceForTests(".", 0);
  {
    TFileReplace file("b.txt", "./a.txt");
    EXPECT_FALSE(file.Write("does not fit", true, reason));
  }
  SetFolderSpaceForTests("", -1);
  EXPECT_TRUE(Names(".").empty());
}

// What writers killed mid-replace left goes; this process's own temporary files, the files
// themselves, and names that only look like temporary files stay.
TEST(FileWriteOk, TemporariesLeftByOtherProcessesGo) {
  TTempWorkDir dir;
  fs::create_directories("Data/Commande");
  TFileReplace mine("Data/Commande/Commandes.txt");
  std::string reason;
  ASSERT_TRUE(mine.Write("mine", true, reason)) << reason;
  const std::vector<std::string> own = Names("Data/Commande");
  ASSERT_EQ(own.size(), 1u);
  const std::vector<std::string> kept = {
      "Commandes.txt", "Commandes.txt.~12a-1.tmp", "Commandes.txt.~12.tmp", "Commandes.txt.~-1.tmp",
      "notes.tmp",     ".~4000000001-2.tmp"};
  for (const std::string& n : kept) WriteFileBytes("Data/Commande/" + n, "x");
  for (const char* n : {"Commandes.txt.~4000000001-1.tmp", "Commandes.txt.~1-23.tmp"}) {
    WriteFileBytes("Data/Commande/" + std::string(n), "cut");
  }
  fs::create_directories("Data/Commande/dir.~4000000001-1.tmp");
  RemoveLeftTemporaries("Data/Commande");
  std::vector<std::string> expected = kept;
  expected.push_back(own[0]);
  expected.emplace_back("dir.~4000000001-1.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names("Data/Commande"), expected);
  ASSERT_TRUE(mine.Commit(true, reason)) << reason;
  EXPECT_EQ(ReadFileBytes("Data/Commande/Commandes.txt"), "mine");
  RemoveLeftTemporaries("missing");  // no folder: nothing to do, no throw
}

}  // namespace
