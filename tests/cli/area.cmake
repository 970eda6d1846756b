# orbix-cli and the download run: the CLI library, the in-process simulator and sample files.
target_link_libraries(${exe} PRIVATE orbixcli orbixsim orbixmkfile)
