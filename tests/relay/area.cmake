# The relay runs in-process on a virtual network with real clients of the Remote Downloader; the
# whole-path tests add the simulator behind a partner, and start orbix-relay, orbix-sim and orbix-cli.
target_link_libraries(${exe} PRIVATE orbixrelay orbixsim orbixcli orbixmkfile)
