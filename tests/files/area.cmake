target_link_libraries(${exe} PRIVATE orbixmkfile)
