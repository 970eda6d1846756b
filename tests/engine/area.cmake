# The engine tests drive the in-process simulator and write real Designs with orbix-mkfile.
target_link_libraries(${exe} PRIVATE orbixsim)
target_link_libraries(${exe} PRIVATE orbixmkfile)
