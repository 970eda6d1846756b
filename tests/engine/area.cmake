# The engine's tests drive the in-process simulator and write their Designs with orbix-mkfile.
target_link_libraries(${exe} PRIVATE orbixsim)
target_link_libraries(${exe} PRIVATE orbixmkfile)
