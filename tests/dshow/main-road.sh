# The main road through the real service: OxwService under oxw-sc composes its default scene 0
# and the primary build, registered as the installer does, delivers that scene to the probe as a
# stream request of the service. Run with the service scenarios' arguments and vcam-probe.
source "$(dirname "${BASH_SOURCE[0]}")/../service/common.sh"
probe="$5"
cp -r "$installed/../../../Windows/System32" "$OXW_ROOT/Windows/"
cp "$installed/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"

"$OXW_ROOT/Windows/System32/regsvr32.exe" /s "$program_folder/oxa-webcam-utility-filter6-x64.ax" \
  || fail "regsvr32 failed"
install_and_start

"$probe" --frames 60 --raw "$work/last.raw" >"$work/probe.out" 2>&1 \
  || fail "the probe failed: $(tail -3 "$work/probe.out")"
grep -q '^samples=60 .* width=1280 height=720 format=I420$' "$work/probe.out" \
  || fail "summary: $(tail -1 "$work/probe.out")"
# The service took the probe as a stream request of the primary instance and gave it scene 0.
pid=$(service_log | sed -n 's/^(info) CreateStreamRequest: stream request \([0-9]*\)\.0 created$/\1/p' | sort -u)
[[ "$pid" =~ ^[0-9]+$ ]] || fail "no stream request of the primary instance, or several: [$pid]"
wait_matched "^\(info\) InitSFRs: stream client \($pid\) initializing SFRs$" \
  "the stream client opened no scene"
wait_matched "^\(info\) LogFps: stream client \($pid\) fps: [0-9]+ width: 1280 height: 720$" \
  "no frame-rate line of the stream client"
# The last sample is the scene's picture, not the camera's own black placeholder.
expect_equal "$(stat -c %s "$work/last.raw")" 1382400
levels=$(od -An -v -tu1 -N 921600 "$work/last.raw" | tr -s ' ' '\n' | sed '/^$/d' | sort -u | wc -l)
((levels > 8)) || fail "the last sample has $levels luma levels"
"$sc" stop >/dev/null || fail "the service did not stop"
