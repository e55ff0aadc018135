#include "lfilewrite_unit.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#endif

namespace {

namespace fs = std::filesystem;

std::map<std::string, int64_t> gFolderSpace;

std::string FolderKey(const fs::path& AFolder) {
  const std::string key = AFolder.lexically_normal().generic_string();
  return key.empty() ? "." : key;
}

// The room one write to AFileName has, -1 when no limit is set for its folder.
int64_t SpaceFor(const std::string& AFileName) {
  if (gFolderSpace.empty()) return -1;
  const auto it = gFolderSpace.find(FolderKey(fs::path(AFileName).parent_path()));
  return it == gFolderSpace.end() ? -1 : it->second;
}

// How much of AWanted bytes the device takes; less means it is full after them.
size_t Allowed(int64_t* ASpace, size_t AWanted) {
  if (*ASpace < 0) return AWanted;
  const auto n = static_cast<size_t>(std::max<int64_t>(*ASpace, 0));
  const size_t allowed = std::min(AWanted, n);
  *ASpace -= static_cast<int64_t>(allowed);
  return allowed;
}

// Beside the file, in its folder, so that the rename stays on one device.
std::string TemporaryName(const std::string& AFileName, unsigned APid) {
  static std::atomic<unsigned> counter{0};
  return AFileName + ".~" + std::to_string(APid) + "-" + std::to_string(++counter) + ".tmp";
}

#ifdef _WIN32

std::wstring Wide(const std::string& AText) {
  if (AText.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, AText.data(), static_cast<int>(AText.size()), w.data(), n);
  return w;
}

std::string SystemMessage(DWORD ACode) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, ACode, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n > 0 && buffer != nullptr) {
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<size_t>(bytes));
    WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), bytes, nullptr,
                        nullptr);
  }
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text.empty() ? "erreur systeme " + std::to_string(ACode) : text;
}

bool Fail(std::string& AReason) {
  AReason = SystemMessage(GetLastError());
  return false;
}

bool WriteAll(HANDLE AFile, std::string_view ABytes, int64_t ASpace, std::string& AReason) {
  size_t done = 0;
  while (done < ABytes.size()) {
    const size_t chunk = std::min<size_t>(ABytes.size() - done, 1u << 20);
    const size_t allowed = Allowed(&ASpace, chunk);
    DWORD written = 0;
    if (allowed > 0 &&
        !WriteFile(AFile, ABytes.data() + done, static_cast<DWORD>(allowed), &written, nullptr)) {
      return Fail(AReason);
    }
    done += written;
    if (allowed < chunk) {
      SetLastError(ERROR_DISK_FULL);
      return Fail(AReason);
    }
  }
  return true;
}

#else

bool Fail(std::string& AReason, int AErrno = errno) {
  AReason = std::system_category().message(AErrno);
  return false;
}

bool WriteAll(int AFd, std::string_view ABytes, int64_t ASpace, std::string& AReason) {
  size_t done = 0;
  while (done < ABytes.size()) {
    const size_t wanted = ABytes.size() - done;
    const size_t allowed = Allowed(&ASpace, wanted);
    if (allowed == 0) return Fail(AReason, ENOSPC);
    const ssize_t n = ::write(AFd, ABytes.data() + done, allowed);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(AReason);
    }
    done += static_cast<size_t>(n);
    // The device took less than offered: what it did not take goes back to it.
    if (ASpace >= 0) ASpace += static_cast<int64_t>(allowed - static_cast<size_t>(n));
  }
  return true;
}

#endif

void RemoveFile(const std::string& AFileName) {
#ifdef _WIN32
  DeleteFileW(Wide(AFileName).c_str());
#else
  ::unlink(AFileName.c_str());
#endif
}

}  // namespace

TFileReplace::TFileReplace(std::string AFileName, std::string AReuse)
    : FFileName(std::move(AFileName)), FReuse(std::move(AReuse)) {}

TFileReplace::~TFileReplace() {
  if (!FTemp.empty()) RemoveFile(FTemp);
}

bool ReplaceFileBytes(const std::string& AFileName, std::string_view ABytes, bool ADurable,
                      std::string& AReason) {
  TFileReplace file(AFileName);
  return file.Write(ABytes, ADurable, AReason) && file.Commit(ADurable, AReason) &&
         (!ADurable || SyncFolder(AFileName, AReason));
}

void RemoveLeftTemporaries(const std::string& AFolder) {
#ifdef _WIN32
  const std::string own = std::to_string(GetCurrentProcessId());
#else
  const std::string own = std::to_string(::getpid());
#endif
  const auto digits = [](std::string_view AText) {
    return !AText.empty() &&
           std::all_of(AText.begin(), AText.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::error_code ec;
  std::vector<fs::path> left;
  const fs::path folder(std::u8string(AFolder.begin(), AFolder.end()));  // UTF-8, as elsewhere here
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // "<file>.~<process>-<number>.tmp", as TemporaryName makes them.
    const std::u8string u8 = it->path().filename().u8string();
    const std::string name(u8.begin(), u8.end());
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0) continue;
    const size_t mark = name.rfind(".~");
    if (mark == std::string::npos || mark == 0) continue;
    const std::string_view middle(name.data() + mark + 2, name.size() - mark - 6);
    const size_t dash = middle.find('-');
    if (dash == std::string::npos || !digits(middle.substr(0, dash)) ||
        !digits(middle.substr(dash + 1)) || middle.substr(0, dash) == own) {
      continue;
    }
    std::error_code type;
    if (it->is_regular_file(type)) left.push_back(it->path());
  }
  for (const fs::path& p : left) fs::remove(p, ec);
}

void SetFolderSpaceForTests(const std::string& AFolder, int64_t ABytes) {
  if (AFolder.empty()) {
    gFolderSpace.clear();
  } else if (ABytes < 0) {
    gFolderSpace.erase(FolderKey(fs::path(AFolder)));
  } else {
    gFolderSpace[FolderKey(fs::path(AFolder))] = ABytes;
  }
}

#ifdef _WIN32

bool TFileReplace::Write(std::string_view ABytes, bool ADurable, std::string& AReason) {
  HANDLE file = INVALID_HANDLE_VALUE;
  // A file to reuse first takes a temporary name: cut short by a kill or a power cut, it is then
  // a temporary file that nobody reads, not a file that looks whole.
  if (!FReuse.empty()) {
    FTemp = TemporaryName(FFileName, GetCurrentProcessId());
    if (MoveFileExW(Wide(FReuse).c_str(), Wide(FTemp).c_str(), 0)) {
      file = CreateFileW(Wide(FTemp).c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) RemoveFile(FTemp);
    }
  }
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    FTemp = TemporaryName(FFileName, GetCurrentProcessId());
    file = CreateFileW(Wide(FTemp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    FTemp.clear();
    return Fail(AReason);
  }
  bool ok = WriteAll(file, ABytes, SpaceFor(FFileName), AReason);
  // FlushFileBuffers: the bytes on the disk before the name points at them.
  if (ok && ADurable && !FlushFileBuffers(file)) ok = Fail(AReason);
  if (!CloseHandle(file) && ok) ok = Fail(AReason);
  if (!ok) {
    RemoveFile(FTemp);
    FTemp.clear();
  }
  return ok;
}

bool TFileReplace::Commit(bool ADurable, std::string& AReason) {
  if (FTemp.empty()) return false;
  // Without MOVEFILE_WRITE_THROUGH the rename may still be in the cache when the call returns,
  // and a power cut would bring the old file back.
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (ADurable ? MOVEFILE_WRITE_THROUGH : 0);
  const bool ok = MoveFileExW(Wide(FTemp).c_str(), Wide(FFileName).c_str(), flags) != 0;
  if (!ok) {
    Fail(AReason);
    RemoveFile(FTemp);
  }
  FTemp.clear();
  return ok;
}

bool SyncFolder(const std::string&, std::string&) {
  return true;
}

bool AppendFileBytes(const std::string& AFileName, std::string_view ABytes, std::string& AReason,
                     bool ADurable) {
  const HANDLE file = CreateFileW(Wide(AFileName).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail(AReason);
  LARGE_INTEGER before{};
  bool ok =
      GetFileSizeEx(file, &before) != 0 && SetFilePointerEx(file, before, nullptr, FILE_BEGIN) != 0;
  if (!ok) {
    Fail(AReason);
  } else if (!WriteAll(file, ABytes, SpaceFor(AFileName), AReason)) {
    ok = false;
    SetFilePointerEx(file, before, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
  } else if (ADurable && !FlushFileBuffers(file)) {
    ok = Fail(AReason);
  }
  if (!CloseHandle(file) && ok) ok = Fail(AReason);
  return ok;
}

#else

bool TFileReplace::Write(std::string_view ABytes, bool ADurable, std::string& AReason) {
  int fd = -1;
  // A file to reuse first takes a temporary name: cut short by a kill or a power cut, it is then
  // a temporary file that nobody reads, not a file that looks whole.
  const bool reused =
      !FReuse.empty() &&
      ::rename(FReuse.c_str(), (FTemp = TemporaryName(FFileName, ::getpid())).c_str()) == 0;
  if (reused) {
    fd = ::open(FTemp.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) RemoveFile(FTemp);
  }
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    FTemp = TemporaryName(FFileName, static_cast<unsigned>(::getpid()));
    fd = ::open(FTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    FTemp.clear();
    return Fail(AReason);
  }
  // The new file keeps the permissions of the one it replaces.
  struct stat old {};
  if (!reused && ::stat(FFileName.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
  bool ok = WriteAll(fd, ABytes, SpaceFor(FFileName), AReason);
  if (ok && ADurable && ::fsync(fd) != 0) ok = Fail(AReason);
  // close() is where some file systems (NFS, quotas) report the write that failed.
  if (::close(fd) != 0 && ok) ok = Fail(AReason);
  if (!ok) {
    RemoveFile(FTemp);
    FTemp.clear();
  }
  return ok;
}

bool TFileReplace::Commit(bool /*ADurable*/, std::string& AReason) {
  if (FTemp.empty()) return false;
  const bool ok = ::rename(FTemp.c_str(), FFileName.c_str()) == 0;
  if (!ok) {
    Fail(AReason);
    RemoveFile(FTemp);
  }
  FTemp.clear();
  return ok;
}

bool SyncFolder(const std::string& AFileName, std::string& AReason) {
  std::string folder = fs::path(AFileName).parent_path().string();
  if (folder.empty()) folder = ".";
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(AReason);
  // Some file systems cannot sync a folder, and say so with EINVAL: nothing more to do there.
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  const int error = errno;
  ::close(fd);
  return ok || Fail(AReason, error);
}

bool AppendFileBytes(const std::string& AFileName, std::string_view ABytes, std::string& AReason,
                     bool ADurable) {
  const int fd = ::open(AFileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return Fail(AReason);
  struct stat before {};
  bool ok = ::fstat(fd, &before) == 0;
  if (!ok) {
    Fail(AReason);
  } else if (!WriteAll(fd, ABytes, SpaceFor(AFileName), AReason)) {
    ok = false;
    if (::ftruncate(fd, before.st_size) != 0) {
      // The reason of the write is the one that matters.
    }
  } else if (ADurable && ::fdatasync(fd) != 0) {
    ok = Fail(AReason);
  }
  if (::close(fd) != 0 && ok) ok = Fail(AReason);
  return ok;
}

#endif
