# The modem's whole downloads run against the in-process simulator, on sample files.
target_link_libraries(${exe} PRIVATE orbixsim orbixmkfile)
