# The node settings a download applies are tested against the in-process simulator.
target_link_libraries(${exe} PRIVATE orbixsim)
