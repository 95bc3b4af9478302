// Scene files ("scene" and the id in the data folder's Scene folder, one APICommand each) and
// the mapping file of external scene ids ("mapping", one APISceneMapping).

#include "base/Log.h"
#include "camera/Camera.h"
#include "common/settings/DataFolders.h"
#include "common/settings/SaveFileRecovery.h"
#include "platform/FileSystem.h"
#include "platform/TextEncoding.h"
#include "service/scenes/FrameModifierMessages.h"
#include "service/scenes/SceneManager.h"
#include "service/sources/FrameModifierSpec.h"
#include "service/sources/FrameSourceModifier.h"
#include "service/sources/InputStream.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace api = oxwservice::common::protobuf;

namespace {

// No scene or mapping file comes near this; a larger one is not a save of ours.
constexpr size_t kMaxFileBytes = 64u << 20;

constexpr std::wstring_view kMappingFileName = L"mapping";

std::wstring SceneFileName(int32_t id)
{
    return L"scene" + std::to_wstring(id);
}

bool ValidSlot(int32_t id)
{
    return id >= 0 && id < SceneManager::kSlotCount;
}

bool IsScreenCapture(IFrameSource* source)
{
    if (source == nullptr || source->GetSourceType() != SourceType::InputStream) {
        return false;
    }
    auto* stream = dynamic_cast<InputStream*>(source);
    return stream != nullptr && stream->GetKind() == kInputStreamScreenCapture;
}

// A capture device's id is its friendly name twice, joined by a dot.
std::string FriendlyNameOf(const std::string& id)
{
    return id.substr(0, id.size() / 2);
}

// The frame modifier as a scene file keeps it: the target rectangle as the layout corners and
// the modifier's effect.
api::APIFrameModifier SavedModifier(FrameSourceModifier& modifier, int32_t z)
{
    api::APIFrameModifier message = GetApiFrameModifier(modifier, z);
    api::APIFrameLayout* layout = message.mutable_layout();
    layout->set_x0(message.crop().tx0());
    layout->set_y0(message.crop().ty0());
    layout->set_x1(message.crop().tx1());
    layout->set_y1(message.crop().ty1());
    return message;
}

void AddRegions(Scene& scene, api::APIScene& out)
{
    const std::vector<SceneRegion>& regions = scene.Regions();
    for (size_t i = 0; i < regions.size(); ++i) {
        const SceneRegion& r = regions[i];
        api::APIRegion* region = out.add_regions();
        region->set_regionid(static_cast<int32_t>(i));
        region->set_parentid(r.parentId);
        region->set_parentsubid(r.parentSubId);
        api::APIFrameLayout* box = region->mutable_region_bounding_box();
        box->set_x0(r.x);
        box->set_y0(r.y);
        box->set_x1(r.x + r.width);
        box->set_y1(r.y + r.height);
        for (int32_t child : r.children) {
            if (child < 0 || child >= Scene::kSlotCount) {
                continue;
            }
            FrameSourceModifier* modifier = scene.GetLayout(child);
            if (modifier == nullptr || !IsScreenCapture(modifier->GetSource())) {
                region->add_children(child);
            }
        }
        region->set_button_x(r.buttonX);
        region->set_button_y(r.buttonY);
        region->set_initial_button_x(r.initialButtonX);
        region->set_initial_button_y(r.initialButtonY);
    }
}

void AddSources(Scene& scene, api::APICommand& out)
{
    for (int32_t z = 0; z < Scene::kSlotCount; ++z) {
        FrameSourceModifier* modifier = scene.GetLayout(z);
        IFrameSource* source = modifier != nullptr ? modifier->GetSource() : nullptr;
        if (source == nullptr) {
            continue;
        }
        switch (source->GetSourceType()) {
        case SourceType::Camera: {
            auto* camera = dynamic_cast<Camera*>(source);
            if (scene.Id() == Scene::kDefaultSceneId || camera == nullptr) {
                break;
            }
            api::APICamera* entry = out.add_cameras();
            entry->set_model_name(camera->GetModelName());
            entry->set_serial_number(camera->GetSerialNumber());
            entry->set_connection_type(
                camera->IsWireless() ? api::APICamera::WIRELESS : api::APICamera::USB);
            *entry->mutable_frame_modifier() = SavedModifier(*modifier, z);
            break;
        }
        case SourceType::CaptureDevice: {
            if (scene.Id() == Scene::kDefaultSceneId) {
                break;
            }
            const std::string name = FriendlyNameOf(source->GetId());
            api::APICamera* entry = out.add_cameras();
            entry->set_model_name(name);
            entry->set_serial_number(name);
            entry->set_connection_type(api::APICamera::CAPTURE_DEVICE);
            *entry->mutable_frame_modifier() = SavedModifier(*modifier, z);
            break;
        }
        case SourceType::InputStream: {
            auto* stream = dynamic_cast<InputStream*>(source);
            if (stream == nullptr || stream->GetKind() == kInputStreamScreenCapture) {
                break;
            }
            api::APIInputStream* entry = out.add_input_streams();
            entry->set_id(stream->GetStreamId());
            *entry->mutable_frame_modifier() = SavedModifier(*modifier, z);
            break;
        }
        case SourceType::Scene:
            break;
        }
    }
}

}  // namespace

std::string ScreenSceneName(const std::string& name)
{
    std::string screened;
    for (char c : name) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '(' || c == ')') {
            continue;
        }
        screened.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    static constexpr char kScene[] = "scene";
    for (size_t k = 0; k < screened.size(); ++k) {
        const bool fits = k < 5 ? screened[k] == kScene[k]
                                : std::isdigit(static_cast<unsigned char>(screened[k])) != 0;
        if (!fits) {
            return name;
        }
    }
    return "Scene";
}

std::optional<std::string> SceneManager::SceneFileBytes(Scene& scene)
{
    api::APICommand command;
    command.set_command_type(api::APICommand::COMMAND_TYPE_UNSPECIFIED);
    api::APIScene* out = command.add_scenes();
    {
        std::lock_guard edit(scene.EditLock());
        out->set_id(scene.Id());
        out->set_name(scene.Name());
        out->set_name_screened(true);
        out->set_order(scene.Order());
        const Scene::PictureValues picture = scene.GetPictureValues();
        out->set_brightness(picture.brightness);
        out->set_contrast(picture.contrast);
        out->set_saturation(picture.saturation);
        out->set_hue(picture.hue);
        AddRegions(scene, *out);
        AddSources(scene, command);
    }
    std::string bytes;
    if (!command.SerializeToString(&bytes)) {
        return std::nullopt;
    }
    return bytes;
}

bool SceneManager::SaveScene(int32_t id)
{
    if (id >= kSlotCount) {
        Log("SceneManager::SaveScene: don't save camera scenes", LogLevel::Warning);
        return true;
    }
    std::lock_guard files(fileMutex_);
    return SaveSceneLocked(id, false);
}

bool SceneManager::SaveSceneLocked(int32_t id, bool retry)
{
    if (services_.load() == nullptr || (!retry && GetScene(id, false) == nullptr)) {
        return false;
    }
    const FolderHandle folder = OpenSceneSaveDirectory();
    const Scene* saved = nullptr;
    std::optional<std::string> bytes;
    {
        // Held while the scene is read, so that the command thread cannot destroy it meanwhile;
        // the disk is written after, so that no render or event thread waits for it.
        std::lock_guard slots(slotLock_);
        saved = ValidSlot(id) ? scenes_[id].get() : nullptr;
        if (saved == nullptr) {
            return false;
        }
        // Its file is gone and the scene goes next: nothing is left to write.
        if (withdrawn_[id]) {
            return true;
        }
        if (folder.IsOpen()) {
            bytes = SceneFileBytes(*scenes_[id]);
        }
    }
    bool written = false;
    if (!folder.IsOpen()) {
        if (!retry) {
            Log("SceneManager::SaveScene: unable to access save directory", LogLevel::Error);
        }
    } else if (!bytes || !folder.WriteFileReplacing(SceneFileName(id), *bytes)) {
        if (!retry) {
            Log("SceneManager::SaveScene: error opening file", LogLevel::Error);
        }
    } else {
        written = true;
    }
    std::lock_guard slots(slotLock_);
    if (scenes_[id].get() == saved) {
        unsaved_[id] = !written;
    }
    return written;
}

void SceneManager::SaveUnsavedScenes(const std::set<int32_t>& skip)
{
    std::vector<int32_t> unsaved;
    {
        std::shared_lock slots(slotLock_);
        for (int32_t id = 0; id < kSlotCount; ++id) {
            if (unsaved_[id] && scenes_[id] != nullptr && skip.count(id) == 0) {
                unsaved.push_back(id);
            }
        }
    }
    for (const int32_t id : unsaved) {
        std::lock_guard files(fileMutex_);
        SaveSceneLocked(id, true);
    }
}

bool SceneManager::SaveScenes()
{
    bool all = true;
    for (int32_t id = 0; id < kSlotCount; ++id) {
        if (Slot(id) != nullptr && !SaveScene(id)) {
            Log("SceneManager::SaveScenes: unable to save scene " + std::to_string(id),
                LogLevel::Error);
            all = false;
        }
    }
    return all;
}

bool SceneManager::DeleteScene(int32_t id)
{
    std::lock_guard files(fileMutex_);
    const FolderHandle folder = OpenSceneSaveDirectory();
    if (!folder.IsOpen()) {
        Log("SceneManager::DeleteScene: unable to access save directory", LogLevel::Error);
        return false;
    }
    const std::wstring name = SceneFileName(id);
    if (!folder.RemoveFile(name)) {
        Log("SceneManager::DeleteScene: unable to delete file " + WideToUtf8(folder.PathOf(name)),
            LogLevel::Debug);
        // No file was there: nothing of the scene is left on disk either.
        if (folder.Holds(name)) {
            return false;
        }
    }
    if (ValidSlot(id)) {
        std::lock_guard slots(slotLock_);
        withdrawn_[id] = scenes_[id] != nullptr;
    }
    return true;
}

bool SceneManager::LoadScenes()
{
    const FolderHandle folder = OpenSceneSaveDirectory();
    if (!folder.IsOpen()) {
        Log("SceneManager::LoadScenes: unable to access save directory", LogLevel::Error);
        return false;
    }
    bool all = true;
    for (int32_t id = 0; id < kSlotCount; ++id) {
        // A file that cannot be read is withdrawn alone: the other scenes still load.
        all = LoadScene(id, folder, false) && all;
    }
    ValidateOrders();
    SaveScenes();
    EraseMappingOfEmptySlots();
    return all;
}

bool SceneManager::LoadScene(int32_t id, const FolderHandle& folder, bool missingIsError)
{
    std::lock_guard files(fileMutex_);
    ISceneFileServices* services = services_.load();
    if (services == nullptr) {
        return false;
    }
    const std::wstring path = folder.PathOf(SceneFileName(id));
    const std::optional<std::string> bytes = folder.ReadFile(SceneFileName(id), kMaxFileBytes);
    if (!bytes) {
        // A file that is not there, or a link in its place (never followed), is missing; one that
        // is there but cannot be read (a folder, far too large) is as unreadable as a corrupt one.
        if (folder.EntryAt(SceneFileName(id)) == FolderHandle::Entry::Other) {
            Log("SceneManager::LoadScene: corrupt file detected", LogLevel::Error);
            MoveUnreadableSaveAside(folder, SceneFileName(id), "SceneManager::LoadScene");
            return false;
        }
        Log("SceneManager::LoadScene: unable to open file " + WideToUtf8(path), LogLevel::Debug);
        return !missingIsError;
    }
    api::APICommand command;
    // A file without a scene (an empty file parses as an empty message) is no save of a scene.
    if (!command.ParseFromString(*bytes) || command.scenes_size() == 0) {
        Log("SceneManager::LoadScene: corrupt file detected", LogLevel::Error);
        MoveUnreadableSaveAside(folder, SceneFileName(id), "SceneManager::LoadScene");
        return false;
    }
    CreateScene(id);
    Scene* scene = GetScene(id, false);
    if (scene == nullptr) {
        return false;
    }
    const api::APIScene& s = command.scenes(0);
    scene->SetName(s.name_screened() ? s.name() : ScreenSceneName(s.name()));
    scene->SetOrder(s.order());
    scene->SetPictureValues({s.brightness(), s.contrast(), s.saturation(), s.hue()});
    scene->UpdatePictureSettings();
    // The regions join the scene once its sources are in place: placing a source then walks no
    // region list of the file's size, and each region is checked against the slot it names.
    FileRegions regions = ReadRegions(s);
    AddInputStreams(*scene, command, *services, regions.parents);
    for (const api::APICamera& camera : command.cameras()) {
        if (camera.connection_type() == api::APICamera::CAPTURE_DEVICE) {
            services->AddCaptureDeviceToScene(*scene, camera.model_name(), camera.frame_modifier());
        } else {
            services->AddCameraToSceneForLoad(
                *scene, camera.model_name(), camera.serial_number(), camera.frame_modifier());
        }
    }
    const size_t dropped = AdoptRegions(*scene, std::move(regions.regions));
    if (dropped > 0) {
        Log("SceneManager::LoadScene: " + std::to_string(dropped) + " of "
                + std::to_string(s.regions_size()) + " regions of scene " + std::to_string(id)
                + " name no template region and were dropped",
            LogLevel::Warning);
    }
    return true;
}

SceneManager::FileRegions SceneManager::ReadRegions(const api::APIScene& s)
{
    FileRegions out;
    out.regions.reserve(size_t(s.regions_size()));
    for (const api::APIRegion& r : s.regions()) {
        SceneRegion region;
        region.regionId = r.regionid();
        region.parentId = r.parentid();
        region.parentSubId = r.parentsubid();
        for (const int32_t child : r.children()) {
            // Only a slot's z-order can be a child, and a child is placed in a region once.
            if (child < 0 || child >= Scene::kSlotCount
                || std::find(region.children.begin(), region.children.end(), child)
                    != region.children.end()) {
                continue;
            }
            region.children.push_back(child);
            out.parents[size_t(child)].insert(region.parentId);
        }
        const api::APIFrameLayout& box = r.region_bounding_box();
        region.x = box.x0();
        region.y = box.y0();
        region.width = box.x1() - box.x0();
        region.height = box.y1() - box.y0();
        region.buttonX = r.button_x();
        region.buttonY = r.button_y();
        region.initialButtonX = r.initial_button_x();
        region.initialButtonY = r.initial_button_y();
        out.regions.push_back(std::move(region));
    }
    return out;
}

void SceneManager::AddInputStreams(Scene& scene, const api::APICommand& command,
    ISceneFileServices& services, const RegionParents& parents)
{
    std::vector<int> waiting;
    for (int i = 0; i < command.input_streams_size(); ++i) {
        waiting.push_back(i);
    }
    std::set<int32_t> handled;
    // A source placed in a region follows the source that owns the region.
    const auto parentPending = [&](int32_t z) {
        if (z < 0 || z >= Scene::kSlotCount) {
            return false;
        }
        const std::set<int32_t>& owners = parents[size_t(z)];
        return std::any_of(owners.begin(), owners.end(),
            [&handled](int32_t owner) { return handled.count(owner) == 0; });
    };
    while (!waiting.empty()) {
        std::vector<int> later;
        for (int i : waiting) {
            const api::APIInputStream& entry = command.input_streams(i);
            const api::APIFrameModifier& m = entry.frame_modifier();
            const int32_t z = m.z_order();
            if (parentPending(z)) {
                later.push_back(i);
                continue;
            }
            handled.insert(z);
            InputStream* stream = services.GetInputStream(entry.id());
            if (stream == nullptr) {
                Log("AddInputStreamToScene: unable to find input stream", LogLevel::Error);
                continue;
            }
            std::unique_ptr<FrameModifierSpec> spec = ParseFrameModifier(m);
            const bool show = m.has_show() ? m.show() : true;
            if (scene.AddSource(stream, spec.get(), show, false)) {
                spec.release();
            } else {
                Log("AddInputStreamToScene: unable to add input stream to scene", LogLevel::Error);
            }
        }
        // A pass that placed nothing waits for parents the file does not hold: those streams
        // are left out.
        if (later.size() == waiting.size()) {
            for (size_t k = 0; k < later.size(); ++k) {
                Log("AddInputStreamToScene: unable to add input stream to scene", LogLevel::Error);
            }
            break;
        }
        waiting = std::move(later);
    }
}

size_t SceneManager::AdoptRegions(Scene& scene, std::vector<SceneRegion> loaded)
{
    std::lock_guard edit(scene.EditLock());
    std::vector<SceneRegion>& regions = scene.Regions();
    std::set<std::pair<int32_t, int32_t>> taken;
    for (const SceneRegion& region : regions) {
        taken.emplace(region.parentId, region.parentSubId);
    }
    // A region belongs to one hole of the template in its parent slot, one region per hole; so
    // no more are kept than the scene's templates have holes.
    size_t dropped = 0;
    for (SceneRegion& region : loaded) {
        FrameSourceModifier* parent = region.parentId >= 0 && region.parentId < Scene::kSlotCount
            ? scene.GetLayout(region.parentId)
            : nullptr;
        IFrameSource* source = parent != nullptr ? parent->GetSource() : nullptr;
        if (source == nullptr || region.parentSubId < 0
            || size_t(region.parentSubId) >= source->TransparentRegions().size()
            || !taken.emplace(region.parentId, region.parentSubId).second) {
            ++dropped;
            continue;
        }
        std::erase_if(
            region.children, [&](int32_t child) { return scene.GetLayout(child) == nullptr; });
        regions.push_back(std::move(region));
    }
    return dropped;
}

void SceneManager::SaveMapping()
{
    std::lock_guard files(fileMutex_);
    SaveMappingLocked();
}

bool SceneManager::SaveMappingLocked()
{
    const FolderHandle folder = OpenSceneSaveDirectory();
    if (!folder.IsOpen()) {
        Log("SceneManager::SaveMapping: unable to access save directory", LogLevel::Error);
        return false;
    }
    api::APISceneMapping mapping;
    for (const auto& [external, slot] : sceneIdMap_) {
        mapping.add_first(external);
        mapping.add_second(slot);
    }
    std::string bytes;
    if (!mapping.SerializeToString(&bytes) || !folder.WriteFileReplacing(kMappingFileName, bytes)) {
        Log("SceneManager::SaveMapping: error opening file", LogLevel::Error);
        return false;
    }
    return true;
}

void SceneManager::LoadMapping()
{
    std::lock_guard files(fileMutex_);
    const FolderHandle folder = OpenSceneSaveDirectory();
    if (!folder.IsOpen()) {
        Log("SceneManager::LoadMapping: unable to access save directory", LogLevel::Error);
        return;
    }
    // An unreadable mapping goes aside, so that the next save cannot write over the user's pairs;
    // a missing one stays missing.
    const std::optional<std::string> bytes = folder.ReadFile(kMappingFileName, kMaxFileBytes);
    if (!bytes) {
        Log("SceneManager::LoadMapping: unable to open mapping file", LogLevel::Error);
        MoveUnreadableSaveAside(folder, kMappingFileName, "SceneManager::LoadMapping");
        return;
    }
    api::APISceneMapping mapping;
    if (!mapping.ParseFromString(*bytes)) {
        Log("SceneManager::LoadMapping: corrupt file detected", LogLevel::Error);
        MoveUnreadableSaveAside(folder, kMappingFileName, "SceneManager::LoadMapping");
        return;
    }
    if (mapping.first_size() != mapping.second_size()) {
        Log("SceneManager::LoadMapping: first and second sizes don't match", LogLevel::Error);
        MoveUnreadableSaveAside(folder, kMappingFileName, "SceneManager::LoadMapping");
        return;
    }
    sceneIdMap_.clear();
    int outside = 0;
    for (int i = 0; i < mapping.first_size(); ++i) {
        // A pair can only point to a scene slot; any other would make its external id unusable.
        if (mapping.second(i) < 0 || mapping.second(i) >= kSlotCount) {
            ++outside;
            continue;
        }
        sceneIdMap_[mapping.first(i)] = mapping.second(i);
    }
    if (outside > 0) {
        Log("SceneManager::LoadMapping: " + std::to_string(outside)
                + " pairs naming no scene slot dropped",
            LogLevel::Warning);
    }
}

void SceneManager::ClearMapping()
{
    sceneIdMap_.clear();
}

void SceneManager::EraseMapping(int32_t slot)
{
    const size_t erased
        = std::erase_if(sceneIdMap_, [slot](const auto& pair) { return pair.second == slot; });
    if (erased > 0) {
        SaveMapping();
    }
}

void SceneManager::EraseMappingOfEmptySlots()
{
    // A pair is written before its scene is made and saved, so a crash in between leaves a pair
    // whose slot the next new scene would take under that earlier id.
    const size_t erased = std::erase_if(
        sceneIdMap_, [this](const auto& pair) { return Slot(pair.second) == nullptr; });
    if (erased > 0) {
        SaveMapping();
    }
}

std::optional<int32_t> SceneManager::MappedSlot(int32_t externalId)
{
    const auto found = sceneIdMap_.find(externalId);
    return found != sceneIdMap_.end() ? std::optional<int32_t>(found->second) : std::nullopt;
}

bool SceneManager::MapClientId(int32_t externalId, int32_t slot)
{
    std::map<int32_t, int32_t> before = sceneIdMap_;
    // A slot answers to one client id: the one its newest create was mapped with.
    std::erase_if(sceneIdMap_, [&](const auto& pair) { return pair.second == slot; });
    sceneIdMap_[externalId] = slot;
    std::lock_guard files(fileMutex_);
    if (SaveMappingLocked()) {
        return true;
    }
    // A pair its file lacks would be gone at the next start, its scene listed under the slot.
    sceneIdMap_ = std::move(before);
    return false;
}

std::optional<int32_t> SceneManager::ClientIdOf(int32_t slot)
{
    for (const auto& [external, mapped] : sceneIdMap_) {
        if (mapped == slot) {
            return external;
        }
    }
    return std::nullopt;
}

std::optional<int32_t> SceneManager::FirstEmptySlot()
{
    for (int32_t id = 0; id < kSlotCount; ++id) {
        if (Slot(id) == nullptr) {
            return id;
        }
    }
    return std::nullopt;
}
