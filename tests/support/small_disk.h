// A small file system of its own on a folder, filled up to a few bytes: the full disk that a
// pharmacy's machine meets, for the failure paths of every write (Linux, as root; elsewhere, or
// without the right to mount, Mounted() is false and the test says it is skipped).
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>
#endif

class TSmallDisk {
 public:
  // A tmpfs of 64 KiB on AFolder (made if missing), empty until Fill.
  explicit TSmallDisk(const std::filesystem::path& AFolder) : FFolder(AFolder) {
#ifdef __linux__
    std::filesystem::create_directories(FFolder);
    if (::geteuid() != 0 ||
        ::mount("tmpfs", FFolder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      return;
    }
    FMounted = true;
#endif
  }
  // Leaves AFree bytes of the disk free (a multiple of 4 KiB: tmpfs counts whole pages).
  void Fill(std::uintmax_t AFree) {
    std::ofstream fill(FFolder / ".remplissage", std::ios::binary | std::ios::app);
    const std::string block(4096, '\0');
    std::error_code ec;
    while (std::filesystem::space(FFolder, ec).available > AFree && !ec && fill) {
      fill.write(block.data(), static_cast<std::streamsize>(block.size()));
      fill.flush();
    }
  }
  ~TSmallDisk() {
#ifdef __linux__
    if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
#endif
  }
  TSmallDisk(const TSmallDisk&) = delete;
  TSmallDisk& operator=(const TSmallDisk&) = delete;

  bool Mounted() const {
    return FMounted;
  }
  // What is on the disk besides the filling.
  std::size_t Entries() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(FFolder, ec)) {
      n += e.path().filename() != ".remplissage";
    }
    return n;
  }

 private:
  std::filesystem::path FFolder;
  bool FMounted = false;
};
