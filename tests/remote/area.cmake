# Whole downloads through the Remote Downloader run the in-process simulator behind a scripted
# Remote Server, on sample files, from the download run and from orbix-cli.
target_link_libraries(${exe} PRIVATE orbixcli orbixsim orbixmkfile)
