# Node maintenance is tested against the in-process simulator.
target_link_libraries(${exe} PRIVATE orbixsim)
target_link_libraries(${exe} PRIVATE orbixmkfile)
