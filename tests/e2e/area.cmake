# End-to-end tests run the real executables; they are built first and found by their path.
if(TARGET orbix-sim)
  add_dependencies(${exe} orbix-sim)
  target_compile_definitions(${exe} PRIVATE ORBIX_SIM_EXE="$<TARGET_FILE:orbix-sim>")
endif()
if(TARGET orbix-cli)
  add_dependencies(${exe} orbix-cli)
  target_compile_definitions(${exe} PRIVATE ORBIX_CLI_EXE="$<TARGET_FILE:orbix-cli>")
endif()
# The whole-download and orbix-cli tests write their Designs with the file writer of orbix-mkfile.
target_link_libraries(${exe} PRIVATE orbixmkfile orbixsim)
