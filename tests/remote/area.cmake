# Whole downloads through the Remote Downloader run the in-process simulator behind a scripted
# Remote Server, on sample files.
target_link_libraries(${exe} PRIVATE orbixsim orbixmkfile)
