# The engine's tests select real files, written by orbixmkfile.
target_link_libraries(${exe} PRIVATE orbixmkfile)
