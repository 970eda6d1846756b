# The system runs drive the in-process simulator and the sample files; orbix-cli's system and
# station commands run in-process too.
target_link_libraries(${exe} PRIVATE orbixcli orbixsim orbixmkfile)
