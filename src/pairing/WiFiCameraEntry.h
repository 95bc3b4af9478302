#pragma once

#include <string>

// One Wi-Fi camera of the pairing tables, its texts as the detector sent them.
struct WiFiCameraEntry {
    std::string modelName;
    std::string macAddress;
    std::string ipAddress;
    // Paired table: the detector holds a session with the camera now.
    bool connected = false;
    // Detected table: not announced again since the last end of a search pass.
    bool stale = false;

    // The three texts, byte for byte; the flags take no part.
    bool operator==(const WiFiCameraEntry& other) const
    {
        return modelName == other.modelName && macAddress == other.macAddress
            && ipAddress == other.ipAddress;
    }
};
