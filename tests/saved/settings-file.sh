# config.ini that cannot be read or written for a while: nothing the service confirmed is lost.
#   folder-while-read      config.ini is a folder while the settings are read: the replies keep
#                          the values the service holds, with one warning, and the file is there
#                          as it was once it is back
#   unwritable-while-set   the data folder is read-only while a setting is set: ERROR with one
#                          error line; the value stays through the reads that follow and reaches
#                          the file once it can be written, so a restart finds it
source "$(dirname "$0")/common.sh"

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

# The lines logged since mark_log.
mark_log() {
  log_mark=$(service_log | wc -l)
}
since_mark() {
  service_log | tail -n +$((log_mark + 1))
}
count_logged() {
  since_mark | grep -cxF -- "$1" || true
}

case_folder_while_read() {
  [[ "$(set_settings 'preview_fps: PREVIEW_FPS_10 language: FR')" == *'response_code: SUCCESS'* ]] ||
    fail "the settings were not set"
  mv "$data/config.ini" "$work/config.ini"
  mkdir "$data/config.ini"
  for _ in 1 2 3; do
    expect_settings 'preview_fps: PREVIEW_FPS_10' 'language: FR'
  done
  wait_logged "LoadConfigFile: unable to read $data/config.ini"
  expect_equal "$(count_logged "(warning) LoadConfigFile: unable to read $data/config.ini")" 1
  rmdir "$data/config.ini"
  mv "$work/config.ini" "$data/config.ini"
  expect_settings 'preview_fps: PREVIEW_FPS_10' 'language: FR'
  grep -q '^PreviewFps=10' "$data/config.ini" && grep -q '^Language=3' "$data/config.ini" ||
    fail "config.ini lost the settings: $(cat "$data/config.ini")"
}

case_unwritable_while_set() {
  mount --bind "$data" "$data"
  mount -o remount,bind,ro "$data"
  local reply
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

install_and_start
for name in folder_while_read unwritable_while_set; do
  mark_log
  "case_$name"
done
