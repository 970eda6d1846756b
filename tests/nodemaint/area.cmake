target_link_libraries(${exe} PRIVATE orbixsim)
target_link_libraries(${exe} PRIVATE orbixmkfile)
