# The simulator's own tests drive it in-process through the program's message layer.
target_link_libraries(${exe} PRIVATE orbixsim)
# The README's key tables are checked against the declared keys.
target_compile_definitions(${exe} PRIVATE ORBIX_SIM_SOURCE_DIR="${PROJECT_SOURCE_DIR}/sim")
# Recorded program input and what the simulator answered, replayed by SimReplayTest.
target_compile_definitions(${exe} PRIVATE ORBIX_SIM_REPLAY_DIR="${CMAKE_CURRENT_SOURCE_DIR}/sim/replay")
