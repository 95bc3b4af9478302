# Black-box scenarios of the service's cameras: the installed OxwService.exe under oxw-sc with
# the installed OxwProxy.exe, simulated cameras plugged and unplugged with camvex-simctl, and
# oxw-cli as the user interface and the reader of the scenes' shared memory.
foreach(scenario usb-arrival sixth-usb-camera proxy-killed wifi-hang blur-unplug
    hung-usb-process background-effect camera-churn frame-channel-stranger
    frame-channel-flood keepalive-behind-hung-camera reopen-while-connected)
  add_test(NAME service-cameras.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/service-cameras/${scenario}.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
      "$<TARGET_FILE:camvex-simctl>")
  set_tests_properties(service-cameras.${scenario} PROPERTIES LABELS blackbox TIMEOUT 120)
endforeach()
# The churn's rounds take a second and a half each (two and a half under the sanitizer build);
# OXW_CHURN_ROUNDS=150 runs the long form.
set_tests_properties(service-cameras.camera-churn PROPERTIES TIMEOUT 600)
# Another user on the pool's ports before the USB camera comes, as name:case:first port:count:
# on the proxy's port one that answers as a proxy would and one that only holds the port; one
# that only listens on the three ports the proxy would take one after another, or on the port of
# the camera's frame channel.
foreach(holder answers:answers:1009:1 holds:holds:1009:1 proxy-ports:listens:1009:3
    frame-channel-port:listens:1010:1)
  string(REPLACE ":" ";" fields "${holder}")
  list(POP_FRONT fields name)
  add_test(NAME service-cameras.held-proxy-port.${name}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/service-cameras/held-proxy-port.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
      "$<TARGET_FILE:camvex-simctl>" ${fields})
  set_tests_properties(service-cameras.held-proxy-port.${name} PROPERTIES LABELS blackbox
    TIMEOUT 120)
endforeach()
# Another user's commands on the USB camera's running proxy: a stream start to a port of its own,
# a shutdown.
foreach(command start-stream shutdown)
  add_test(NAME service-cameras.proxy-port-strangers.${command}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/service-cameras/proxy-port-strangers.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
      "$<TARGET_FILE:camvex-simctl>" ${command})
  set_tests_properties(service-cameras.proxy-port-strangers.${command} PROPERTIES
    LABELS blackbox TIMEOUT 120)
endforeach()
# A USB camera another program holds: held for its first minute, the tries back off; plugged
# again while held, it is tried at once; with the pool's ports held, its tries back off alike. The
# cases that wait out the minute are labelled slow.
foreach(case busy-minute replug pool-held)
  add_test(NAME service-cameras.busy-camera-backoff.${case}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/service-cameras/busy-camera-backoff.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
      "$<TARGET_FILE:camvex-simctl>" ${case})
  set_tests_properties(service-cameras.busy-camera-backoff.${case} PROPERTIES LABELS blackbox
    TIMEOUT 120)
endforeach()
# The busy minute, then up to the longest wait and a try until the camera opens.
set_tests_properties(service-cameras.busy-camera-backoff.busy-minute
  service-cameras.busy-camera-backoff.pool-held PROPERTIES LABELS "blackbox;slow" TIMEOUT 180)
