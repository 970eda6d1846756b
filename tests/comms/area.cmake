# The port-loss checks run whole downloads against the in-process simulator, on sample files.
target_link_libraries(${exe} PRIVATE orbixsim orbixmkfile)
