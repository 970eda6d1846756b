# The simulator's own tests drive it in-process through the program's message layer.
target_link_libraries(${exe} PRIVATE orbixsim)
