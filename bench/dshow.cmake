oxw_benchmark(dshow_convert_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/dshow/ConvertBench.cpp"
  DEPS oxw_dshow_filter oxw_libyuv)

# It takes the scene's shared-memory name and a service port, so it runs in namespaces of its
# own.
oxw_benchmark(dshow_latency_bench
  SOURCES "${CMAKE_CURRENT_LIST_DIR}/dshow/LatencyBench.cpp"
  DEPS oxw_dshow_filter oxw_streamclient_testsupport)
set_target_properties(dshow_latency_bench PROPERTIES
  CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tests/run-isolated")

# The main road's latency, from the camera's capture to the application, and its CPU per second
# of video against the minimal-work reference, so it needs the installed service (scripts/build
# installs) and runs with it in namespaces of its own.
add_executable(dshow_camera_latency_bench "${CMAKE_CURRENT_LIST_DIR}/dshow/CameraLatencyBench.cpp")
target_link_libraries(dshow_camera_latency_bench PRIVATE oxw_dshow_filter camvex_sim oxw_libyuv
  PkgConfig::TURBOJPEG benchmark::benchmark)
target_include_directories(dshow_camera_latency_bench PRIVATE "${NLOHMANN_JSON_INCLUDE}")
set_target_properties(dshow_camera_latency_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${OXW_TOOL_DIR}")
add_test(NAME dshow_camera_latency_bench
  COMMAND "${CMAKE_SOURCE_DIR}/tests/run-isolated" bash
    "${CMAKE_CURRENT_LIST_DIR}/dshow/camera-in-scene.sh"
    "${CMAKE_INSTALL_PREFIX}/${OXW_PROGRAM_DIR}" "$<TARGET_FILE:oxw-sc>" "$<TARGET_FILE:oxw-cli>"
    "${CMAKE_SOURCE_DIR}/src/camvex-sim/scenarios" "$<TARGET_FILE:camvex-simctl>"
    "$<TARGET_FILE:dshow_camera_latency_bench>" --benchmark_min_time=0.01)
set_tests_properties(dshow_camera_latency_bench PROPERTIES LABELS bench TIMEOUT 120)
