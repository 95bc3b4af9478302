# A scene's render against the compositor's own render of the same layers, the CPU of 32 idle
# started scenes, and the load of a scene file of 20,000 regions against its parse alone.
oxw_benchmark(scenes_bench SOURCES "${CMAKE_CURRENT_LIST_DIR}/scenes/SceneBench.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/scenes/SceneFileBench.cpp"
  DEPS oxw_service_scenes)
