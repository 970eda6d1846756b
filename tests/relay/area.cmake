# The relay runs in-process on a virtual network with real clients of the Remote Downloader; the
# whole-path tests add the simulator behind a partner, and start orbix-relay, orbix-sim and orbix-cli
# (built first and found by their path).
target_link_libraries(${exe} PRIVATE orbixrelay orbixsim orbixcli orbixmkfile)
foreach(program orbix-relay orbix-sim orbix-cli)
  if(TARGET ${program})
    string(REPLACE "-" "_" define ${program})
    string(TOUPPER ${define} define)
    add_dependencies(${exe} ${program})
    target_compile_definitions(${exe} PRIVATE ${define}_EXE="$<TARGET_FILE:${program}>")
  endif()
endforeach()
