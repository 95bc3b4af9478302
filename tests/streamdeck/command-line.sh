# Command lines the Stream Deck application would not pass end the program with 1 and no output;
# accepted ones connect in any order, and ports outside the TCP range end it with 0 unconnected.
source "$(dirname "$0")/common.sh"

refused=(
  "-port 28196 -pluginUUID U -registerEvent r -info"
  "-port 28196 -pluginUUID U -registerEvent r -info {} extra"
  "-port 0 -pluginUUID U -registerEvent r -info {}"
  "-port -0 -pluginUUID U -registerEvent r -info {}"
  "-port x1 -pluginUUID U -registerEvent r -info {}"
  "-Port 28196 -pluginUUID U -registerEvent r -info {}"
  "-port 28196 -pluginUUID U -registerEvent r -port 28196"
)
for line in "${refused[@]}"; do
  read -ra arguments <<<"$line"
  code=0
  output="$("$plugin" "${arguments[@]}" 2>&1)" || code=$?
  expect_equal "$code:$output" "1:"
done
code=0
output="$("$plugin" -port 28196 -pluginUUID U -registerEvent r -info "" 2>&1)" || code=$?
expect_equal "$code:$output" "1:"

connected="$(printf 'await 1\nclose\n' | probe_with_arguments \
  -info '{"application":{}}' -registerEvent reg -port 28196abc -pluginUUID U)"
expect_equal "$connected" 'text {"event":"reg","uuid":"U"}
exit 0'

for port in 70000 -5 4294968392; do
  unconnected="$(printf 'sleep 500\n' | probe_with_arguments \
    -port "$port" -pluginUUID U -registerEvent reg -info '{}')"
  expect_equal "$unconnected" 'exit 0
no connection'
done
