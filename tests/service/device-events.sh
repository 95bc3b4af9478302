# Device-interface events reach the command manager: arrivals are ignored while headless without
# clients; simulated capture devices appearing in and leaving their folder are events too.
source "$(dirname "$0")/common.sh"

install_and_start
"$sc" device-arrival || fail "the arrival was refused"
wait_logged "APICommandManager::NotifyDeviceAdded() ignored"
"$sc" device-removal || fail "the removal was refused"
wait_logged "APICommandManager::NotifyDeviceRemoved()"
expect_reply 'command_type: SERVICE_DISABLE_HEADLESS_MODE_FOR_TESTING' 'response_code: SUCCESS'
echo '{}' >"$OXW_CAPTURE_SIM/camera.json"
wait_logged "(info) APICommandManager::NotifyDeviceAdded()"
rm "$OXW_CAPTURE_SIM/camera.json"
# Leaving headless mode rescans the devices, a removal among them: the folder's is the third.
for _ in $(seq 1000); do
  (($(service_log | grep -cF "APICommandManager::NotifyDeviceRemoved()") == 3)) && break
  sleep 0.01
done
expect_equal "$(service_log | grep -cF "APICommandManager::NotifyDeviceRemoved()")" 3
# After the stop the manager refuses device events for the service.
"$sc" stop >/dev/null
"$sc" device-arrival 2>/dev/null && fail "a stopped service took a device event"
true
