/*
 * Turns the paired cameras into bytes and back by way of a protobuf command, one camera message
 * per entry and in table order. The connected and stale flags are not written, so they do not
 * survive a restart.
 */
#include "pairing/PairingHistoryFile.h"

#include "OxwServiceAPI.pb.h"

namespace api = oxwservice::common::protobuf;

namespace PairingHistoryFile {

std::string Serialize(const std::vector<WiFiCameraEntry>& cameras)
{
    api::APICommand command;
    command.set_command_type(api::APICommand::COMMAND_TYPE_UNSPECIFIED);
    for (const WiFiCameraEntry& entry : cameras) {
        api::APICamera* camera = command.add_cameras();
        camera->set_model_name(entry.modelName);
        camera->set_mac_address(entry.macAddress);
        camera->set_ip_address(entry.ipAddress);
    }
    std::string bytes;
    command.SerializeToString(&bytes);
    return bytes;
}

std::optional<std::vector<WiFiCameraEntry>> Parse(const std::string& bytes)
{
    api::APICommand command;
    // The size is checked first, so bytes over the cap never reach the protobuf parser.
    if (bytes.size() > kMaxBytes || !command.ParseFromString(bytes)) {
        return std::nullopt;
    }
    std::vector<WiFiCameraEntry> cameras;
    for (const api::APICamera& camera : command.cameras()) {
        cameras.push_back({camera.model_name(), camera.mac_address(), camera.ip_address()});
    }
    return cameras;
}

}  // namespace PairingHistoryFile
