# Black-box scenarios of the camera commands: the installed OxwService.exe under oxw-sc with the
# installed OxwProxy.exe, a simulated USB camera plugged in with camvex-simctl and a simulated
# capture device, driven through oxw-cli as the user interface.
foreach(scenario usb-camera headless-close)
  add_test(NAME camera-commands.${scenario}
    COMMAND "${OXW_ISOLATED}" bash "${CMAKE_CURRENT_LIST_DIR}/camera-commands/${scenario}.sh"
      "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>"
      "$<TARGET_FILE:oxw-cli>" "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios"
      "$<TARGET_FILE:camvex-simctl>")
  set_tests_properties(camera-commands.${scenario} PROPERTIES LABELS blackbox TIMEOUT 180)
endforeach()
