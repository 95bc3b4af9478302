#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The simulated desktop the display facilities stand on, described by the JSON file that
// OXW_DISPLAY_SIM names:
//   { "hardware": true, "rowPitchAlign": 256, "control": "DIR",
//     "monitors": [ { "handle": 65537, "name": "\\\\.\\DISPLAY1", "rect": [l, t, r, b],
//                     "infoFails": false } ],
//     "windows": [ { "handle": 1001, "width": 1001, "height": 600 } ] }
// Every key is optional. A monitor's handle defaults to 0x10001 + its index, a window's to
// 0x20001 + its index; the control folder to the file's path with ".control" added. Pixel (x, y)
// of frame f of source k (its index in its list) is B = x & 255, G = y & 255, R = (k + f) & 255,
// A = 255. display-simctl drops commands into the control folder while the desktop runs.
class DisplaySim {
public:
    struct Source {
        std::int64_t handle = 0;
        std::int32_t index = 0;
        bool monitor = false;
        std::string name;
        // A monitor's place on the virtual screen; a window's size only (left and top 0).
        std::int32_t left = 0;
        std::int32_t top = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        bool infoFails = false;
        // Closed (a window) or removed (a monitor).
        bool gone = false;
    };

    // The desktop of the process, read from OXW_DISPLAY_SIM at first use; an absent or
    // unreadable file gives an empty desktop with hardware Direct3D.
    static DisplaySim& Instance();

    // Applies the control folder's waiting commands, in name order, and removes them.
    void ApplyControlCommands();

    bool Hardware();
    std::uint32_t RowPitchAlign();
    std::vector<Source> Monitors();
    // The source with that handle, of that kind; none for an unknown one.
    std::optional<Source> Find(std::int64_t handle, bool monitor);
    // Takes one of the failures armed for the named call ("CreateTexture2D", "Map").
    bool TakeFailure(const std::string& call);

    // Pixel bytes of the pattern, BGRA.
    static void Pixel(
        std::int32_t source, std::int64_t frame, std::int32_t x, std::int32_t y, std::uint8_t* out);

    // Reads the description; for tests, which point OXW_DISPLAY_SIM at a new file.
    void Reload();

private:
    DisplaySim();
    void LoadLocked();
    void ApplyLocked(const std::string& line);

    std::mutex mutex_;
    bool hardware_ = true;
    std::uint32_t rowPitchAlign_ = 256;
    std::filesystem::path control_;
    std::vector<Source> sources_;
    std::int32_t textureFailures_ = 0;
    std::int32_t mapFailures_ = 0;
};
