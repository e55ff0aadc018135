// Stands in for the companion driver program in the end-to-end tests: each start appends one
// line to driver.log in its working folder, that folder and then each argument, "|"-separated.
// Built for the platform under test, so that starting it is starting a real program there.
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const std::filesystem::path folder = std::filesystem::current_path();
  std::ofstream log(folder / "driver.log", std::ios::binary | std::ios::app);
  log << folder.string();
  for (int i = 1; i < argc; ++i) log << '|' << argv[i];
  log << '\n';
  return log ? 0 : 1;
}
