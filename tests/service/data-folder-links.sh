# Folders in a profile that lead out of every profile through a link, each root refused with at
# most one warning a minute, and nothing written through the link:
#   root   the link
#   bob    the data folder of the root a client names is a link before the move, named again
#          and again, then a folder that is taken and a link once more: told once
#   carol  the data folder is swapped for a link after the service took it
#   erin   her Scene and Stats folders are swapped with links, over and over, while saving
#   grace  her data folder and its Scene folder are swapped with links to folders of decoys
#          named as our files, over and over, while scenes are deleted and all saves cleared:
#          nothing is removed or renamed through them either
#   frank  the parent of the template folder is a link when headless mode ends with his root
#   frank  the data folder of the stored root is made a link before the service starts again
source "$(dirname "$0")/common.sh"

swap_rounds=40
# Each round ends, at the latest, with the first check that finds a link, so that the removals
# after a check get a blink only now and then: enough rounds that a removal by path meets one.
blink_rounds=100
users="$OXW_ROOT/Users"

# A profile's roaming folder, and the folder its links lead to: root's, which the profile's
# owner cannot write to, so that only the service could put anything there.
roaming() {
  mkdir -p "$users/$1/AppData/Roaming" "$work/outside-$1"
  echo "$users/$1/AppData/Roaming"
}

# Saves that touch each of the folders: config.ini, the statistics and the scenes.
save_scenes() {
  expect_reply 'command_type: SCENE_SAVE' 'response_code: SUCCESS'
}

create_with_root() {
  expect_reply "command_type: STREAM_REQUEST_CREATE win_user_data_dir_path: \"$1\" stream_requests { host_pid: $2 host_description: \"zoom.exe\" }" \
    'response_code: SUCCESS'
}

warnings_for() {
  service_messages | grep -cxF "SetUserDataDirectory: ignoring unusable data folder $1" || true
}

# Everything in the folders the links lead to.
written_outside() {
  find "$work"/outside-* -mindepth 1 2>/dev/null || true
}

install_and_start
mkdir -p "$program_folder/template"
echo png >"$program_folder/template/Frame.PNG"

# frank: headless mode ends with a root whose template folder's parent is a link.
frank="$(roaming frank)"
ln -s "$work/outside-frank" "$frank/Oxa-Webcam-Utility"
expect_reply "command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING win_user_data_dir_path: \"$frank\"" \
  'response_code: SUCCESS'
wait_logged "CopyTemplateImages: ignoring unusable template folder $frank/Oxa-Webcam-Utility/template"
for id in 0 5; do
  send "command_type: SCENE_CREATE scenes { id: $id }" >/dev/null
done

# bob: a link made before the root is named. Named again and again, the root is told once;
# taken again once its folder is one, and then a link again within the minute, it is not told
# again.
bob="$(roaming bob)"
ln -s "$work/outside-bob" "$bob/Oxa Webcam Utility"
for pid in 7001 7011 7012 7013; do
  create_with_root "$bob" "$pid"
  save_scenes
done
wait_logged "SetUserDataDirectory: ignoring unusable data folder $bob"
expect_equal "$(warnings_for "$bob")" 1
rm "$bob/Oxa Webcam Utility"
create_with_root "$bob" 7014
[[ -f "$bob/Oxa Webcam Utility/config.ini" ]] || fail "bob's root was not taken again"
mv "$bob/Oxa Webcam Utility" "$bob/Oxa Webcam Utility.old"
ln -s "$work/outside-bob" "$bob/Oxa Webcam Utility"
for pid in 7015 7016; do
  create_with_root "$bob" "$pid"
done

# carol: a folder taken first, then swapped for a link.
carol="$(roaming carol)"
create_with_root "$carol" 7002
save_scenes
[[ -f "$carol/Oxa Webcam Utility/Scene/scene5" ]] || fail "the named folder was not used"
mv "$carol/Oxa Webcam Utility" "$carol/Oxa Webcam Utility.old"
ln -s "$work/outside-carol" "$carol/Oxa Webcam Utility"
save_scenes
create_with_root "" 7003
wait_logged "SetUserDataDirectory: ignoring unusable data folder $carol"
[[ -f "$data/Scene/scene5" ]] || fail "the saves did not go back to the service's own folder"

# erin, as the owner of her profile (user nobody): her own data folder, whose Scene and Stats
# she swaps with links to the outside folder while the service saves every scene into them and
# the statistics of stream requests made and ended.
erin="$(roaming erin)"
chmod 755 "$work"
mkdir -p "$erin/Oxa Webcam Utility/Scene" "$erin/Oxa Webcam Utility/Stats"
ln -s "$work/outside-erin" "$erin/Oxa Webcam Utility/Scene.link"
ln -s "$work/outside-erin" "$erin/Oxa Webcam Utility/Stats.link"
chown -R 65534:65534 "$users/erin"
for id in $(seq 0 31); do
  send "command_type: SCENE_CREATE scenes { id: $id }" >/dev/null
done
# Exchanges each named folder with its ".link" beside it: once, or over and over with "loop";
# "blink:<seconds>" puts the link in and straight back over and over, the folder then left in
# place for the seconds given, so that a check mostly finds the folder and what follows it now
# and then the link.
cat >"$work/exchange.py" <<'EOF'
import ctypes, os, sys, time
libc = ctypes.CDLL(None, use_errno=True)
RENAME_EXCHANGE, AT_FDCWD = 2, -100
os.chdir(sys.argv[1])
mode, _, pause = sys.argv[2].partition(":")
def exchange(name):
    libc.renameat2(AT_FDCWD, name.encode(), AT_FDCWD, (name + ".link").encode(), RENAME_EXCHANGE)
while True:
    for name in sys.argv[3:]:
        exchange(name)
        if mode == "blink":
            exchange(name)
            time.sleep(float(pause))
    if mode == "once":
        break
EOF
# The system's own interpreter: one installed for root alone is not for user nobody.
as_erin=(setpriv --reuid=65534 --regid=65534 --clear-groups "$(PATH=/usr/bin:/bin command -v python3)"
  "$work/exchange.py" "$erin/Oxa Webcam Utility")
"${as_erin[@]}" loop Scene Stats &
swapper=$!
for round in $(seq "$swap_rounds"); do
  create_with_root "$erin" $((7100 + round))
  save_scenes
  expect_reply "command_type: STREAM_REQUEST_DESTROY stream_requests { host_pid: $((7100 + round)) }" \
    'response_code: SUCCESS'
  [[ -z "$(written_outside)" ]] || break
done
kill "$swapper"
wait "$swapper" 2>/dev/null || true
# Ends with the link in place: one more save refuses the root if no round did.
[[ -L "$erin/Oxa Webcam Utility/Scene" ]] || "${as_erin[@]}" once Scene
create_with_root "$erin" 7099
save_scenes
erin_warnings="$(warnings_for "$erin")"

# grace, as the owner of her profile: her data folder and its Scene folder are swapped over and
# over with links to root's folders holding files of the names a deletion, a clear or the
# removal of stale temporaries goes for, while scenes are deleted and all saves cleared.
grace="$(roaming grace)"
decoys="$work/decoys-grace"
mkdir -p "$grace/Oxa Webcam Utility/Scene" "$decoys/data/Scene" "$decoys/Scene"
for folder in "$decoys/data" "$decoys/data/Scene" "$decoys/Scene"; do
  for name in scene3 config.ini scene3.tmp.999999999.1; do
    echo decoy >"$folder/$name"
  done
done
ln -s "$decoys/data" "$grace/Oxa Webcam Utility.link"
ln -s "$decoys/Scene" "$grace/Oxa Webcam Utility/Scene.link"
chown -R 65534:65534 "$users/grace"
decoys_before="$(find "$decoys" | sort)"
as_grace=(setpriv --reuid=65534 --regid=65534 --clear-groups "$(PATH=/usr/bin:/bin command -v python3)"
  "$work/exchange.py")
"${as_grace[@]}" "$grace" blink:0.002 "Oxa Webcam Utility" &
folder_swapper=$!
"${as_grace[@]}" "$grace/Oxa Webcam Utility" blink:0.0001 Scene &
scene_swapper=$!
for round in $(seq "$blink_rounds"); do
  # A clear takes every scene, and a stream request needs one.
  for id in 0 3; do
    send "command_type: SCENE_CREATE scenes { id: $id }" >/dev/null
  done
  create_with_root "$grace" $((7300 + round))
  send "command_type: SCENE_DESTROY scenes { id: 3 }" >/dev/null
  expect_reply 'command_type: SERVICE_CLEAR_SAVES' 'response_code: SUCCESS'
  [[ "$(find "$decoys" | sort)" == "$decoys_before" ]] || break
done
kill "$folder_swapper" "$scene_swapper"
wait "$folder_swapper" "$scene_swapper" 2>/dev/null || true
# Ends with the link in place: one more clear refuses the root if no round did.
[[ -L "$grace/Oxa Webcam Utility/Scene" ]] || "${as_grace[@]}" "$grace/Oxa Webcam Utility" once Scene
send "command_type: SCENE_CREATE scenes { id: 0 }" >/dev/null
create_with_root "$grace" 7299
expect_reply 'command_type: SERVICE_CLEAR_SAVES' 'response_code: SUCCESS'
decoys_after="$(find "$decoys" | sort)"
[[ "$decoys_after" == "$decoys_before" ]] ||
  fail "a deletion went through a link: $(diff <(echo "$decoys_before") <(echo "$decoys_after"))"

# frank again: his root was stored when headless mode ended; before the next start its data
# folder becomes a link. The start folder is refused as a client's root is, and the saves go
# to the common application data folder's.
grep -qF "DataDirPath=$frank" "$product/userconfig.ini" || fail "the root was not stored"
"$sc" stop >/dev/null || fail "the service did not stop"
wait_stopped
# No camera proxy after the restart: each reads the settings for itself and refuses the root on
# its own, in a line that may come before its tag is set.
mv "$program_folder/OxwProxy.exe" "$work/OxwProxy.exe"
mv "$frank/Oxa Webcam Utility" "$frank/Oxa Webcam Utility.old"
ln -s "$work/outside-frank" "$frank/Oxa Webcam Utility"
"$sc" start >/dev/null || fail "the service did not start again"
wait_listening 1001
send "command_type: SCENE_CREATE scenes { id: 5 }" >/dev/null
save_scenes
create_with_root "" 7200
wait_logged "SetUserDataDirectory: ignoring unusable data folder $frank"
[[ -f "$product/Scene/scene5" && -f "$product/config.ini" ]] ||
  fail "the saves did not go to the common application data folder: $(ls -R "$product")"

outside="$(written_outside)"
[[ -z "$outside" ]] || fail "the service wrote through a link: $outside"
expect_equal "$(warnings_for "$bob")" 1
expect_equal "$(warnings_for "$carol")" 1
(( erin_warnings >= 1 && erin_warnings <= swap_rounds + 1 )) ||
  fail "$erin_warnings warnings for $swap_rounds namings of erin's root"
(( $(warnings_for "$grace") >= 1 )) || fail "grace's root was never refused"
expect_equal "$(warnings_for "$frank")" 1
expect_equal "$(service_messages | grep -cF 'CopyTemplateImages: ignoring unusable template folder' || true)" 1
expect_equal "$(query STATE)" RUNNING
