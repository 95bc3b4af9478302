// The camera save file as a crash, a full disk or another program may leave it: a file that fails
// to load stays byte-identical (moved aside, dated, beside it), and the save that follows a load
// loads back into the same save.
#include "camera/CameraManager.h"
#include "common/settings/DataFolders.h"
#include "platform/FileSystem.h"
#include "platform/KnownFolders.h"
#include "platform/TextEncoding.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxInput = 1 << 16;
constexpr size_t kMaxFile = 1 << 20;
constexpr char kAsidePrefix[] = "cameras.unreadable-";

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

fs::path SaveFolder()
{
    static const fs::path folder = fs::path(WideToUtf8(GetCameraSaveDirectory()));
    return folder;
}

std::wstring SaveFile()
{
    return Utf8ToWide((SaveFolder() / "cameras").string());
}

std::optional<std::string> ReadSave()
{
    return ReadWholeFile(SaveFile(), kMaxFile);
}

// The files moved aside so far, removed as they are read.
std::vector<std::string> TakeAsideFiles()
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(SaveFolder())) {
        if (entry.path().filename().string().starts_with(kAsidePrefix)) {
            if (std::optional<std::string> bytes
                = ReadWholeFile(Utf8ToWide(entry.path().string()), kMaxFile)) {
                files.push_back(*bytes);
            }
            fs::remove(entry.path());
        }
    }
    return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const fs::path root
        = fs::temp_directory_path() / ("oxw-fuzz-camera-save-" + std::to_string(getpid()));
    const fs::path product = root / "ProgramData" / "Norva" / "Oxa Webcam Utility";
    fs::create_directories(product);
    fs::create_directories(root / "data");
    std::ofstream(product / "userconfig.ini")
        << "[User]\r\nDataDirPath=" << (root / "data").string() << "\r\n";
    setenv("OXW_ROOT", root.c_str(), 1);
    Check(!SaveFolder().empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > kMaxInput) {
        return 0;
    }
    const std::string original(reinterpret_cast<const char*>(data), size);
    Check(WriteFileReplacing(SaveFile(), original));
    TakeAsideFiles();

    std::optional<std::string> saved;
    {
        CameraManager manager(CameraRole::Service);
        const bool loaded = manager.LoadCameras();
        const std::optional<std::string> left = ReadSave();
        const std::vector<std::string> aside = TakeAsideFiles();
        if (!loaded || !left) {
            // Nothing may replace what could not be read: it is kept, byte for byte.
            Check(!left);
            Check(aside.size() == 1 && aside.front() == original);
            return 0;
        }
        Check(aside.empty());
        Check(*left == original);
        Check(manager.SaveCameras());
        saved = ReadSave();
        Check(saved.has_value());
    }
    CameraManager reloaded(CameraRole::Service);
    Check(reloaded.LoadCameras());
    Check(TakeAsideFiles().empty());
    Check(reloaded.SaveCameras());
    Check(ReadSave() == saved);
    return 0;
}
