# The data folder of a profile whose owner (user nobody) puts, in place of config.ini and of one
# save of each kind, a link to a file of root's that only root may read. The service starts with
# that folder and a client names it: nothing of those files reaches a client, the links read as
# missing files (config.ini as one that cannot be read). The same files in the folder itself are
# read, so each probe below sees its file when nothing stands in the way.
#   file                       probe                         what comes back of the file
#   config.ini                 GLOBAL_SETTINGS_GET           stream_fps: FPS_60, language: FR
#   config.ini                 STREAM_REQUEST_GET_ALL_LIST   the application name "Secret App"
#   Scene/scene5               SCENE_GET_LIST                the scene name "Secret Scene"
#   InputStream/inputStream3   INPUT_STREAM_GET_LIST         the stream name "Secret Stream"
#   Camera/cameras             CAMERA_GET_ACTIVE_LIST        the camera "Secret Cam"
#   Stats/stats                ANALYTICS_GET_STATS           total_streams: 77
# Device/devices is linked as well; a device no scene uses is dropped after the load, so no probe
# could see it.
source "$(dirname "$0")/common.sh"

probes='GLOBAL_SETTINGS_GET|stream_fps: FPS_60
GLOBAL_SETTINGS_GET|language: FR
STREAM_REQUEST_GET_ALL_LIST|Secret App
SCENE_GET_LIST|Secret Scene
INPUT_STREAM_GET_LIST|Secret Stream
CAMERA_GET_ACTIVE_LIST|Secret Cam
ANALYTICS_GET_STATS|total_streams: 77'
files=(config.ini Scene/scene5 InputStream/inputStream3 Camera/cameras Device/devices Stats/stats)

encoded() {
  protoc --proto_path="$proto" --encode="oxwservice.common.protobuf.$1" OxwServiceAPI.proto
}

# The secrets: a scene showing an input stream as the service saves them (an input stream no
# scene shows is dropped after the load), the rest as encoded files.
install_and_start
expect_reply 'command_type: SCENE_CREATE scenes { id: 5 }' 'response_code: SUCCESS'
expect_reply 'command_type: SCENE_SET_NAME scenes { id: 5 name: "Secret Scene" }' 'response_code: SUCCESS'
expect_reply 'command_type: INPUT_STREAM_CREATE input_streams { id: 3 type: PICTURE name: "Secret Stream"
  frame_buffer: "\001\000\000\000\001\000\000\000\004\000\000\000\377\200\100\377" }' 'response_code: SUCCESS'
expect_reply 'command_type: SCENE_ADD_INPUT_STREAM scenes { id: 5 } input_streams { id: 3 frame_modifier { z_order: 0 } }' \
  'response_code: SUCCESS'
expect_reply 'command_type: SERVICE_SAVE' 'response_code: SUCCESS'
stop_service
secrets="$work/secrets"
mkdir -p "$secrets"/{Scene,InputStream,Camera,Device,Stats}
cp "$data/Scene/scene5" "$secrets/Scene/"
cp "$data/InputStream/inputStream3" "$secrets/InputStream/"
printf '[Global]\r\nStreamFps=60\r\nLanguage=3\r\nLogLevel=4\r\n[AppNameMapKeys]\r\nkey0=Zoom.exe\r\n[AppNameMap]\r\nZoom.exe=Secret App\r\n' \
  >"$secrets/config.ini"
encoded APICommand <<<'cameras { model_name: "Secret Cam" serial_number: "S1" connection_type: USB frame_width: 64 frame_height: 36 }' \
  >"$secrets/Camera/cameras"
encoded APICommand <<<'cameras { model_name: "Secret Device" serial_number: "Secret Device" frame_width: 64 frame_height: 36 }' \
  >"$secrets/Device/devices"
encoded APIResponse <<<'analytics { total_streams: 77 }' >"$secrets/Stats/stats"
chmod -R go-rwx "$secrets"

# Ivy's profile, whose roaming folder the service starts with.
ivy="$OXW_ROOT/Users/ivy/AppData/Roaming"
printf '[User]\r\nDataDirPath=%s\r\n' "$ivy" >"$product/userconfig.ini"
folder="$ivy/Oxa Webcam Utility"

# Starts the service on ivy's folder as it is made ($1: copy or link), names her root in a
# stream request and prints what every probe answers.
answers_with() {
  rm -rf "$OXW_ROOT/Users/ivy"
  mkdir -p "$folder"/{Scene,InputStream,Camera,Device,Stats}
  for file in "${files[@]}"; do
    if [[ "$1" == copy ]]; then
      cp "$secrets/$file" "$folder/$file"
    else
      ln -s "$secrets/$file" "$folder/$file"
    fi
  done
  chown -hR 65534:65534 "$OXW_ROOT/Users/ivy"
  restart_service
  expect_reply "command_type: STREAM_REQUEST_CREATE win_user_data_dir_path: \"$ivy\" $(request 4242)" \
    'response_code: SUCCESS'
  local command
  for command in $(cut -d'|' -f1 <<<"$probes" | sort -u); do
    send "command_type: $command win_user_data_dir_path: \"$ivy\""
  done
  stop_service
}

copied="$(answers_with copy)"
linked="$(answers_with link)"
while IFS='|' read -r command marker; do
  [[ "$copied" == *"$marker"* ]] || fail "$command never shows [$marker] of the file itself: $copied"
  [[ "$linked" != *"$marker"* ]] || fail "$command shows [$marker] through a link: $linked"
done <<<"$probes"
