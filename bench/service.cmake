# The idle service's share of a core, so it needs the installed service (scripts/build installs)
# and runs with it in namespaces of its own.
add_executable(service_idle_bench "${CMAKE_CURRENT_LIST_DIR}/service/ServiceIdleBench.cpp")
target_link_libraries(service_idle_bench PRIVATE benchmark::benchmark)
set_target_properties(service_idle_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${OXW_TOOL_DIR}")
add_test(NAME service_idle_bench
  COMMAND "${CMAKE_SOURCE_DIR}/tests/run-isolated" bash
    "${CMAKE_CURRENT_LIST_DIR}/service/idle-cpu.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>" "$<TARGET_FILE:oxw-cli>"
    "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios" "$<TARGET_FILE:service_idle_bench>")
set_tests_properties(service_idle_bench PROPERTIES LABELS bench TIMEOUT 120)

# A camera's frames on their way into the service: copied out of the received message, or
# received straight into a block the camera's frame pool takes; and an input stream's frames,
# received into its frame pool, against a plain loopback receive of the same bytes.
oxw_benchmark(service_camera_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/service/CameraFrameBench.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/service/InputStreamFrameBench.cpp"
  DEPS oxw_service_runtime oxw_service_sources blurra benchmark::benchmark_main)
