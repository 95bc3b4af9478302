# Runs the idle benchmark against the installed OxwService under oxw-sc: first headless with
# nothing started, then with 32 created scenes that the end of headless mode starts. Run in
# namespaces of its own (tests/run-isolated) with the installed program folder, oxw-sc, oxw-cli,
# the camera scenario folder and the benchmark, followed by the benchmark's arguments.
source "$(dirname "$0")/../../tests/service/common.sh"
bench="$5"
shift 5

# The placeholder images a started scene shows, as the installation leaves them.
cp "$installed/../../../ProgramData/Norva/Oxa Webcam Utility/"*.jpg "$product/"
install_and_start
# Let the start-up work settle before the first measurement.
sleep 1
export OXW_IDLE_PID="$(query PID)"
OXW_IDLE_CASE=nothing_started "$bench" "$@" || fail "the idle benchmark failed"

for id in $(seq 0 31); do
  send "command_type: SCENE_CREATE scenes { id: $id }" >/dev/null
done
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
sleep 1
OXW_IDLE_CASE=32_started_scenes "$bench" "$@" || fail "the idle benchmark failed"
