// Stands in for the companion driver program in the end-to-end tests: each start appends one
// line to driver.log in its working folder, that folder and then each argument, "|"-separated.
// While driver.hold exists in that folder (a minute at most) it runs on, as a slow driver does;
// when it ends it appends one line to driver.ended.
// Built for the platform under test, so that starting it is starting a real program there.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

int main(int argc, char** argv) {
  const std::filesystem::path folder = std::filesystem::current_path();
  {
    std::ofstream log(folder / "driver.log", std::ios::binary | std::ios::app);
    log << folder.string();
    for (int i = 1; i < argc; ++i) log << '|' << argv[i];
    log << '\n';
    if (!log) return 1;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::filesystem::exists(folder / "driver.hold") &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ofstream ended(folder / "driver.ended", std::ios::binary | std::ios::app);
  ended << "ended\n";
  return ended ? 0 : 1;
}
