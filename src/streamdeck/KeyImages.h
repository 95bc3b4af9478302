#pragma once

#include <array>
#include <string>

// The images a key shows, one per role; the scene roles run disabled, enabled, selected for each
// scene number in turn.
enum class SceneKeyState { kDisabled = 0, kEnabled = 1, kSelected = 2 };

inline constexpr int kKeyRoleCount = 19;

// One image as drawn at build time: its role name and its whole data URL.
struct KeyImageData {
    const char* role;
    const char* dataUrl;
};
extern const KeyImageData kKeyImageData[kKeyRoleCount];

// The key images as complete data URLs, built once.
class KeyImages {
public:
    KeyImages();

    const std::string& Default(bool on) const { return images_[on ? 1 : 0]; }
    const std::string& Startup(bool on) const { return images_[on ? 3 : 2]; }
    // Scene numbers 1 to 5.
    const std::string& Scene(int number, SceneKeyState state) const
    {
        return images_[size_t(4 + (number - 1) * 3 + static_cast<int>(state))];
    }

private:
    std::array<std::string, kKeyRoleCount> images_;
};
