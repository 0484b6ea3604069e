#pragma once
// A fresh, empty folder under the system temporary folder for one test, removed with everything
// in it by the destructor. A test that works inside it enters it; the destructor then goes back
// to the working folder of before.
#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace orvik::test {

class ScratchFolder {
 public:
  enum class Enter : bool { No, Yes };

  explicit ScratchFolder(Enter enter = Enter::No) {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() / ("orvik-test-" + std::to_string(seed()) + std::to_string(seed()));
    std::filesystem::create_directories(path_);
    if (enter == Enter::Yes) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchFolder() {
    std::error_code ec;
    if (previous_) std::filesystem::current_path(*previous_, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::optional<std::filesystem::path> previous_;
  std::filesystem::path path_;
};

}  // namespace orvik::test
