# What the service confirmed survives a stop at once, a crash (kill -9) at any moment and a
# config.ini that cannot be read or written for a while: picture values answered SUCCESS, every
# scene under the id its create was answered with, and the settings it holds. Each case of the
# table is a function of its own that starts from an empty data folder with the service running
# and leaves it running; its line in the table tells what it shows. An unreadable pairing history
# is kept aside in the pairing scenarios (pairing/history.sh), which run the pairing service.
source "$(dirname "$0")/common.sh"

# A process id no process has: above the kernel's largest.
gone=999999999

# Values queued just before the stop still wait for the picture thread, which applies them every
# 100 ms. Three rounds, each ending with a stop right after the replies.
picture_values_then_stop() {
  create 1
  for round in 1 2 3; do
    for value in $(seq 20); do
      expect_reply "command_type: SCENE_SET_BRIGHTNESS scenes { id: 1 brightness: $value }" \
        'response_code: SUCCESS'
    done
    expect_reply "command_type: SCENE_SET_CONTRAST scenes { id: 1 contrast: -3$round }" \
      'response_code: SUCCESS'
    expect_reply "command_type: SCENE_SET_PICTURE_SETTINGS scenes { id: 0 brightness: 4$round
      contrast: -17 saturation: 9 hue: 12$round }" 'response_code: SUCCESS'
    stop_service
    restart_service
    local zero one
    zero="$(scene_entry 0)"
    one="$(scene_entry 1)"
    for field in "brightness: 4$round " "contrast: -17 " "saturation: 9 " "hue: 12$round "; do
      [[ "$zero " == *" $field"* ]] || fail "round $round: scene 0 lost $field: [$zero]"
    done
    for field in "brightness: 20 " "contrast: -3$round "; do
      [[ "$one " == *" $field"* ]] || fail "round $round: scene 1 lost $field: [$one]"
    done
  done
}

# A mapping file whose pair names a slot without a scene: a new scene that takes the slot is
# listed under its own id, now and after a restart.
pair_of_an_empty_slot() {
  create 1
  stop_service
  protoc --proto_path="$proto" --encode=oxwservice.common.protobuf.APISceneMapping \
    OxwServiceAPI.proto <<<'first: 777 second: 2' >"$data/Scene/mapping"
  restart_service
  create 900
  expect_equal "$(scene_ids)" "0 1 900 "
  stop_service
  restart_service
  expect_equal "$(scene_ids)" "0 1 900 "
}

# Bursts of creates with new client ids, the service killed in the middle of each: after the
# restart every create answered SUCCESS is listed as itself, and nothing is listed under an id
# that was not asked for. The scenes then go, their slots free for the next round's ids.
kill_during_create_bursts() {
  local round id listed asked
  for round in $(seq 30); do
    : >"$work/confirmed"
    asked="$(seq $((1000 + 20 * round)) $((1011 + 20 * round)) | tr '\n' ' ')"
    (
      for id in $asked; do
        reply="$(send "command_type: SCENE_CREATE scenes { id: $id }" 2>/dev/null)" || exit 0
        [[ "$reply" == *'response_code: SUCCESS'* ]] && echo "$id" >>"$work/confirmed"
      done
    ) &
    local burst=$!
    sleep "0.$(printf %03d $((RANDOM % 150)))"
    kill_service
    wait "$burst" || true
    restart_service
    listed="$(scene_ids)"
    for id in $(cat "$work/confirmed"); do
      [[ " $listed" == *" $id "* ]] || fail "round $round: confirmed scene $id is not listed: $listed"
    done
    for id in $listed; do
      [[ "$id" == 0 || " $asked" == *" $id "* ]] ||
        fail "round $round: scene $id is listed, not one of $asked"
      [[ "$id" == 0 ]] ||
        expect_reply "command_type: SCENE_DESTROY scenes { id: $id }" 'response_code: SUCCESS'
    done
  done
}

# The pairs of scenes deleted by a clear-all go with them, crash or not: scenes made afterwards
# under slot ids keep those ids.
clear_all_then_crash() {
  expect_reply 'command_type: SERVICE_CLEAR_SAVES' 'response_code: SUCCESS'
  create 3027
  create 3028
  expect_equal "$(scene_ids)" "3027 3028 "
  expect_reply 'command_type: SERVICE_CLEAR_SAVES' 'response_code: SUCCESS'
  create 0
  create 1
  kill_service
  restart_service
  expect_equal "$(scene_ids)" "0 1 "
}

# Temporaries of the service's own files in the product folder, left by a save killed halfway,
# go at its start; the pairing service's are its own.
stale_product_temporaries() {
  stop_service
  for name in userconfig.ini filterConfig.ini pairingHistory.txt; do
    printf 'half' >"$product/$name.tmp.$gone.0"
  done
  restart_service
  wait_logged "LoadSavedData: 2 temporary files of interrupted saves removed"
  for name in userconfig.ini filterConfig.ini; do
    [[ ! -e "$product/$name.tmp.$gone.0" ]] || fail "the temporary of $name is still there"
  done
  [[ -e "$product/pairingHistory.txt.tmp.$gone.0" ]] ||
    fail "the service removed a temporary of the pairing service"
}

settings() {
  send 'command_type: GLOBAL_SETTINGS_GET'
}

# A whole settings record, as the user interface sends it, with the values given; the log level
# keeps the service's lines coming.
set_settings() {
  send "command_type: GLOBAL_SETTINGS_SET global_settings { log_level: LOG_LEVEL_DEBUG $1 }"
}

# Fails unless the settings read now carry every one of the fields given.
expect_settings() {
  local reply
  reply="$(settings)"
  for field in "$@"; do
    [[ "$reply" == *"$field"* ]] || fail "no [$field] in the settings read: $reply"
  done
}

# config.ini a folder while the settings are read: the replies keep the values the service holds,
# with one warning, and the file is there as it was once it is back.
config_folder_while_read() {
  mark_log
  [[ "$(set_settings 'preview_fps: PREVIEW_FPS_10 language: FR')" == *'response_code: SUCCESS'* ]] ||
    fail "the settings were not set"
  mv "$data/config.ini" "$work/config.ini.aside"
  mkdir "$data/config.ini"
  for _ in 1 2 3; do
    expect_settings 'preview_fps: PREVIEW_FPS_10' 'language: FR'
  done
  wait_logged "LoadConfigFile: unable to read $data/config.ini"
  expect_equal "$(count_logged "(warning) LoadConfigFile: unable to read $data/config.ini")" 1
  rmdir "$data/config.ini"
  mv "$work/config.ini.aside" "$data/config.ini"
  expect_settings 'preview_fps: PREVIEW_FPS_10' 'language: FR'
  grep -q '^PreviewFps=10' "$data/config.ini" && grep -q '^Language=3' "$data/config.ini" ||
    fail "config.ini lost the settings: $(cat "$data/config.ini")"
}

# The data folder read-only while a setting is set: ERROR with one error line; the value stays
# through the reads that follow and reaches the file once it can be written, so a restart finds it.
config_unwritable_while_set() {
  mount --bind "$data" "$data"
  mount -o remount,bind,ro "$data"
  local reply
  mark_log
  reply="$(set_settings 'preview_fps: PREVIEW_FPS_30 language: PT')"
  [[ "$reply" =~ response_code:\ ERROR( |$) ]] || fail "a set that was not written answered [$reply]"
  wait_logged 'SetGlobalSettings: unable to write config.ini'
  expect_equal "$(since_mark | grep '^(error)' || true)" \
    '(error) SetGlobalSettings: unable to write config.ini'
  for _ in 1 2; do
    expect_settings 'preview_fps: PREVIEW_FPS_30' 'language: PT'
  done
  umount "$data"
  expect_settings 'preview_fps: PREVIEW_FPS_30' 'language: PT'
  grep -q '^PreviewFps=30' "$data/config.ini" && grep -q '^Language=7' "$data/config.ini" ||
    fail "config.ini never got the settings: $(cat "$data/config.ini")"
  stop_service
  restart_service
  expect_settings 'preview_fps: PREVIEW_FPS_30' 'language: PT'
}

cases=(
  "picture_values_then_stop|a picture value set and the service stopped at once"
  "pair_of_an_empty_slot|a mapping pair for an empty slot"
  "kill_during_create_bursts|kill -9 during create bursts, 30 rounds"
  "clear_all_then_crash|clear-all, then a crash"
  "stale_product_temporaries|temporaries of killed saves in the product folder"
  "config_folder_while_read|config.ini a folder while the settings are read"
  "config_unwritable_while_set|config.ini unwritable while the settings are set"
)

run_cases "${cases[@]}"
