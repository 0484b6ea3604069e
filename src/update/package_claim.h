#pragma once
// A package folder taken by the download that fills it. Two transfers into one file corrupt
// it, so a package whose download (with its unpacking and saving) still runs is not started
// again; the download's stall limit makes sure no claim is held for ever.
#include <memory>
#include <string>

namespace orvik {

class PackageClaim {
 public:
  ~PackageClaim();
  PackageClaim(const PackageClaim&) = delete;
  PackageClaim& operator=(const PackageClaim&) = delete;

  // The claim on `folder`, or null while another claim holds it. Shared so that the tasks a
  // download hands over to keep it until the last of them ends.
  static std::shared_ptr<PackageClaim> Take(const std::string& folder);

 private:
  explicit PackageClaim(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

}  // namespace orvik
