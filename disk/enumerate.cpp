/*
 * Lists the image files as drives in the order given, each with its file name as model text and
 * its full path as device path; List appends to `out` without clearing it and never fails.
 */
#include "disk/enumerate.h"

#include <filesystem>

namespace mosswick {

namespace {

class ImageDriveSource : public DriveSource {
public:
    explicit ImageDriveSource(std::vector<std::string> images) : images_(std::move(images)) {}
    bool List(std::vector<DriveEntry>& out, std::string&) override {
        for (const auto& image : images_)
            out.push_back({std::filesystem::path(image).filename().string(), image});
        return true;
    }

private:
    std::vector<std::string> images_;
};

}  // namespace

std::unique_ptr<DriveSource> MakeImageDriveSource(std::vector<std::string> images) {
    return std::make_unique<ImageDriveSource>(std::move(images));
}

}  // namespace mosswick
