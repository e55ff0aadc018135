// Replays every file of the folders (or files) given on the command line through the fuzz
// entry point, so that g++ builds run the seed corpus as an ordinary test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize);

static void RunOne(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p)) {
        if (e.is_regular_file()) {
          RunOne(e.path());
          ++count;
        }
      }
    } else if (std::filesystem::is_regular_file(p)) {
      RunOne(p);
      ++count;
    }
  }
  std::printf("replayed %d inputs\n", count);
  return 0;
}
